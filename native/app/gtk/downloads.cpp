#include "app/gtk/downloads.hpp"

#include <glib.h>

#include <filesystem>
#include <string>

#include "app/gtk/download_names.hpp"

namespace quorlen::shell {

namespace {

std::filesystem::path download_folder() {
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); folder && *folder)
    return folder;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// The claimed empty file goes again when the download does not complete, so a failure
// leaves nothing behind under the name.
void on_failed(WebKitDownload* download, GError*, gpointer) {
  const char* destination = webkit_download_get_destination(download);
  if (!destination) return;
  if (gchar* path = g_filename_from_uri(destination, nullptr, nullptr)) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    g_free(path);
  }
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const auto claimed = claim_download_path(download_folder(), suggested ? suggested : "");
  if (!claimed) {
    g_warning("%s", claimed.error().c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* uri = g_filename_to_uri(claimed->c_str(), nullptr, nullptr);
  if (!uri) {
    std::error_code ignored;
    std::filesystem::remove(*claimed, ignored);
    webkit_download_cancel(download);
    return TRUE;
  }
  // The empty file is ours: WebKit may write into it, and only into it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

void save_downloads_beside_existing_files(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace quorlen::shell
