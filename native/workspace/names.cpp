/*
 * Decides which names a workspace may have and converts between names and folder paths. One side
 * takes typed text, strips the extension and applies the rules in a fixed order, so the first
 * broken rule supplies the message. The other side works on the last path component, which every
 * path function reaches through one helper, so a path without a usable last component is handled
 * alike. Extension and device-name matches fold ASCII letters only, which keeps them independent
 * of the locale.
 */
#include "workspace/names.hpp"

#include "text/unicode.hpp"

namespace quorlen::workspace {

namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

// C0 controls, DEL, C1 controls (U+0080 to U+009F, encoded C2 80 to C2 9F) and the nine
// characters that are reserved in file names somewhere.
bool has_reserved_character(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Plain char may be signed, and then a byte such as 0xC3 would be negative and count as below
    // 0x20, refusing every non-ASCII name.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < s.size()) {
      const auto next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        return true;
      default:
        break;
    }
  }
  return false;
}

WorkspaceError input(const char* sentence) { return WorkspaceError::invalid_workspace_input(sentence); }

// The last component as a plain name, if it has one.
std::optional<std::string> last_name(const std::filesystem::path& path) {
  // A path ending in a separator has an empty filename, so "work/" gives nothing rather than
  // "work".
  std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

}  // namespace

bool is_reserved_device_name(std::string_view text) {
  if (text.size() == 3) {
    for (const char* name : {"CON", "PRN", "AUX", "NUL"})
      if (equals_ignoring_ascii_case(text, name)) return true;
    return false;
  }
  // The digit must be 1 to 9, so "com1" matches while "COM0" and the five-character "COM10" do
  // not.
  if (text.size() == 4 && text[3] >= '1' && text[3] <= '9')
    return equals_ignoring_ascii_case(text.substr(0, 3), "COM") ||
           equals_ignoring_ascii_case(text.substr(0, 3), "LPT");
  return false;
}

WorkspaceResult<std::string> validate_workspace_name(std::string_view text) {
  if (text::trim_white_space(text) != text)
    return std::unexpected(input("Workspace names cannot start or end with whitespace."));
  std::string_view name = text;
  // Repeats until no extension is left: "plan.qkw.QKW" becomes "plan", ".qkw" becomes empty and
  // "..qkw" becomes ".". The checks below therefore judge what remains, and the 200 bytes do not
  // include the extension.
  while (name.size() >= 4 && name[name.size() - 4] == '.' &&
         equals_ignoring_ascii_case(name.substr(name.size() - 3), kWorkspaceExtension))
    name.remove_suffix(4);
  if (name == "." || name == "..") return std::unexpected(input("Choose a workspace name without path components."));
  // Must come before the next check, because back() on an empty view is undefined.
  if (name.empty()) return std::unexpected(input("Enter a workspace name."));
  if (name.back() == '.') return std::unexpected(input("Workspace names cannot end with a period."));
  if (name.size() > 200) return std::unexpected(input("Workspace names must be 200 bytes or fewer."));
  if (has_reserved_character(name))
    return std::unexpected(input("Workspace names cannot contain path separators or reserved filename characters."));
  // Only the part before the first period counts, so "con.notes.txt" is refused as "con". Without
  // a period, find gives npos and substr takes the whole name.
  if (is_reserved_device_name(name.substr(0, name.find('.'))))
    return std::unexpected(input("Choose a workspace name that is portable across operating systems."));
  return std::string(name);
}

std::optional<std::string> file_stem(const std::filesystem::path& path) {
  auto name = last_name(path);
  if (!name) return std::nullopt;
  const auto dot = name->rfind('.');
  // A period at index 0 belongs to the name, so ".qkw" is all stem and has no extension. "a.b.qkw"
  // splits at the last period into "a.b" and "qkw".
  if (dot == std::string::npos || dot == 0) return name;
  return name->substr(0, dot);
}

std::optional<std::string> file_extension(const std::filesystem::path& path) {
  auto name = last_name(path);
  if (!name) return std::nullopt;
  const auto dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

bool has_workspace_extension(const std::filesystem::path& path) {
  auto ext = file_extension(path);
  return ext && equals_ignoring_ascii_case(*ext, kWorkspaceExtension);
}

WorkspaceResult<std::filesystem::path> workspace_destination_path(const std::filesystem::path& path) {
  auto name = last_name(path);
  if (!name || !text::is_valid_utf8(*name) || text::is_blank(*name))
    return std::unexpected(input("Choose a name for the new workspace."));
  if (has_workspace_extension(path)) return path;
  std::filesystem::path out = path;
  // Appending keeps earlier periods: "notes.v2" becomes "notes.v2.qkw", where replacing the
  // extension would lose "v2".
  out.replace_filename(*name + ".qkw");
  return out;
}

WorkspaceResult<std::string> workspace_name_from_path(const std::filesystem::path& path) {
  auto stem = file_stem(path);
  if (!stem || stem->empty() || !text::is_valid_utf8(*stem))
    return std::unexpected(input("Choose a name for the new workspace."));
  if (text::trim_white_space(*stem) != *stem)
    return std::unexpected(input("Workspace names cannot start or end with whitespace."));
  return *stem;
}

}  // namespace quorlen::workspace
