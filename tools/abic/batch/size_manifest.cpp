/*
 * Keeps a tab-separated table of stream sizes and modes, which the streams themselves do not
 * record. Reading resolves every name to one absolute path and keys its entry by that; a lookup
 * resolves its argument in the same way, so the two meet however each was spelled. Appending
 * rewrites the whole table: with the manifest's folder locked, it loads the old text, adds the new
 * lines and commits the result through an output_file. The name helpers give callers names that
 * the reader can take back, and must be used before appending, which writes names as they come.
 */
#include "batch/size_manifest.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "batch/output_file.h"
#include "formats/whole_number.h"

namespace abic_tool {
namespace {

namespace fs = std::filesystem;

// The file a path names, spelled one way only, so that "scans/a.abic",
// "./scans/a.abic" and an absolute path meet.  Symbolic links in the
// existing part are followed.
std::string resolved(const fs::path& path) {
  std::error_code ec;
  fs::path full = fs::weakly_canonical(fs::absolute(path, ec), ec);
  // Where links cannot be resolved, the path is only tidied as text: "a/./b/../c" becomes the
  // absolute form of "a/c" and no link is followed.
  if (ec) full = fs::absolute(path, ec).lexically_normal();
  return full.string();
}

// Made absolute first, so that a bare "sizes.tsv" gives the current directory and not an empty
// path.
fs::path folder_of(const std::string& manifest_path) {
  std::error_code ec;
  return fs::absolute(fs::path(manifest_path), ec).parent_path();
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    // With no TAB left, npos - start exceeds what remains and substr cuts it to the rest of the
    // line. So "a\t" gives "a" and an empty field.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

const char* mode_field(abic::pixel_format format) {
  return format == abic::pixel_format::gray4 ? "gray" : "bilevel";
}

// Holds an exclusive lock on a folder while it lives: writers of manifests
// in one folder take turns, so an append never loses another's lines.
class folder_lock {
 public:
  // The folder is locked because the manifest itself may not exist yet. A failure does not throw;
  // it stays in error(), which must be read before relying on the lock.
  explicit folder_lock(const fs::path& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    // A signal may interrupt the wait; only EINTR is worth another try.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        return;
      }
    }
  }
  ~folder_lock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  folder_lock(const folder_lock&) = delete;
  folder_lock& operator=(const folder_lock&) = delete;
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// Starts with '#', so read() skips it as a comment.
constexpr const char* manifest_heading =
    "# abic size manifest: name<TAB>width<TAB>height<TAB>mode (bilevel or gray)\n";

}  // namespace

// Stops at the first bad line; entries from the lines before it stay in the manifest.
status size_manifest::read(const std::string& path, size_manifest& manifest) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return status::failure(path + ": cannot read the size manifest");
  const fs::path folder = folder_of(path);
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    // The file is opened in binary mode, so lines ending in CR LF still carry their CR here, and
    // it would otherwise become part of the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = split_tabs(line);
    auto bad = [&](const std::string& why) {
      return status::failure(path + ": line " + std::to_string(number) + ": " + why);
    };
    if (fields.size() < 4) return bad("expected name, width, height and mode separated by TABs");
    manifest_entry entry;
    entry.name = fields[0];
    const auto width = parse_dimension(fields[1]);
    const auto height = parse_dimension(fields[2]);
    if (entry.name.empty()) return bad("the name is empty");
    if (!width || !height) return bad("width and height must be 1 to 2147483647");
    if (fields[3] != "bilevel" && fields[3] != "gray") {
      return bad("mode '" + fields[3] + "' is neither bilevel nor gray");
    }
    entry.width = *width;
    entry.height = *height;
    entry.format = fields[3] == "gray" ? abic::pixel_format::gray4 : abic::pixel_format::bilevel;
    for (std::size_t f = 4; f < fields.size(); ++f) {
      // Other fields are for other readers; a resolution that does not
      // parse is no resolution.
      if (fields[f].rfind("dpi=", 0) == 0) {
        // From "dpi=204x196" the parser gets "204x196". Of several such fields the last one
        // counts, even if it does not parse.
        entry.resolution = parse_resolution(fields[f].substr(4)).value_or(image_resolution{});
      }
    }
    const fs::path name(entry.name);
    // Relative names start from the manifest's folder, not the current directory. A later line for
    // the same file replaces the earlier one, so an appended entry wins.
    manifest.entries_[resolved(name.is_absolute() ? name : folder / name)] = entry;
  }
  // getline ends the loop at the end of the file and on a read error alike; bad() tells them
  // apart.
  if (in.bad()) return status::failure(path + ": cannot read the size manifest");
  return status::ok();
}

// A relative stream_path starts from the current directory, unlike the names inside the manifest.
std::optional<manifest_entry> size_manifest::find(const std::string& stream_path) const {
  const auto it = entries_.find(resolved(fs::path(stream_path)));
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

// A TAB would shift the fields after the name and a line break would split the entry. An empty
// result means that the name can be written.
std::string manifest_name_problem(const std::string& name) {
  if (name.find('\t') != std::string::npos) return "holds a TAB";
  if (name.find_first_of("\n\r") != std::string::npos) return "holds a line break";
  return "";
}

// Both sides are resolved before they are compared, so links do not spoil the relative name:
// /data/scans/a.abic seen from /data/out/sizes.tsv gives "../scans/a.abic".
std::string manifest_name_for(const std::string& stream_path, const std::string& manifest_path) {
  const fs::path stream(resolved(fs::path(stream_path)));
  const fs::path folder(resolved(folder_of(manifest_path)));
  std::string name = stream.lexically_relative(folder).string();
  if (name.empty()) name = stream.string();
  // A name starting with '#' would read as a comment.
  if (name[0] == '#') name = "./" + name;
  return name;
}

std::string manifest_folder_problem(const std::string& path) {
  std::error_code ec;
  if (!fs::is_directory(folder_of(path), ec)) return "its folder does not exist";
  if (fs::is_directory(fs::path(path), ec)) return "is a folder, not a file";
  return "";
}

status append_manifest(const std::string& path, const std::vector<manifest_entry>& entries) {
  // Held until the function returns, so that reading the old text and committing the new one are a
  // single turn.
  const folder_lock lock(folder_of(path));
  if (lock.error() != 0) {
    return status::failure(path +
                           ": cannot lock the manifest's folder: " + system_message(lock.error()));
  }
  std::string text;
  std::error_code ec;
  if (fs::exists(fs::path(path), ec)) {
    std::ifstream old(path, std::ios::binary);
    std::ostringstream all;
    all << old.rdbuf();
    // An empty old file is no failure: inserting no characters marks the string stream, not the
    // file stream, and the text then gets the heading.
    if (!old || old.bad()) return status::failure(path + ": cannot read the size manifest");
    text = all.str();
  }
  if (text.empty()) text = manifest_heading;
  // An old last line without its line end would otherwise run into the first new entry. The
  // heading above ensures that back() has a character to look at.
  if (text.back() != '\n') text += '\n';
  for (const manifest_entry& e : entries) {
    text += e.name + "\t" + std::to_string(e.width) + "\t" + std::to_string(e.height) + "\t" +
            mode_field(e.format) +
            (e.resolution.known()
                 ? "\tdpi=" + std::to_string(e.resolution.x) + "x" + std::to_string(e.resolution.y)
                 : "") +
            "\n";
  }
  std::unique_ptr<output_file> out;
  if (status opened = output_file::open(path, out); !opened.is_ok()) {
    return status::failure(path + ": " + opened.message());
  }
  if (status wrote = out->write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
      !wrote.is_ok()) {
    return status::failure(path + ": " + wrote.message());
  }
  if (status done = out->commit(); !done.is_ok())
    return status::failure(path + ": " + done.message());
  return status::ok();
}

}  // namespace abic_tool
