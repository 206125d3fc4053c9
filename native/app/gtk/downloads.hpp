#pragma once
#include <webkit2/webkit2.h>

namespace quorlen::shell {

// Every download of the page is saved in the user's download folder under a name no file
// holds yet ("name (1).ext"): WebKit's own handling replaces a file of the same name.
void save_downloads_beside_existing_files(WebKitWebContext* context);

}  // namespace quorlen::shell
