/*
 * Judges output names by their extension alone, without looking at the file system. The two check
 * functions refuse a name that belongs to the other kind of data, a stream under an image's name
 * or an image under a stream's. The decode check compares the requested format, the name and the
 * decoding mode, and returns the first conflict it finds as a message. Comparisons ignore case
 * because extensions and formats are lowered first.
 */
#include "output_names.h"

#include <algorithm>
#include <cctype>

namespace abic_tool {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // Taking unsigned char matters: tolower is undefined for negative values, which bytes above 127
  // can have as plain char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The extension after the last dot of the name's last part, lower case;
// "" when there is none (a leading dot is part of the name).
std::string extension_of(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = base.find_last_of('.');
  // So "scan.tar.PNG" gives "png", while ".png" and "dir.d/page" give "".
  if (dot == std::string_view::npos || dot == 0) return "";
  return lower(base.substr(dot + 1));
}

// The netpbm format a --format value or an extension names exactly, or ""
// for the others (pnm, png, tif, tiff, and names of no format).
std::string netpbm_kind(std::string_view name) {
  const std::string n = lower(name);
  if (n == "pbm") return "PBM";
  if (n == "pgm") return "PGM";
  return "";
}

// The netpbm names count as one family, so "pnm" agrees with "pgm", and "tif" agrees with "tiff".
// Any other name agrees only with itself.
bool same_format(std::string_view a, std::string_view b) {
  auto family = [](std::string_view n) {
    const std::string l = lower(n);
    if (l == "pbm" || l == "pgm" || l == "pnm") return std::string("pnm");
    if (l == "tif" || l == "tiff") return std::string("tiff");
    return l;
  };
  return family(a) == family(b);
}

}  // namespace

std::optional<std::string> image_kind_of_name(std::string_view path) {
  const std::string ext = extension_of(path);
  if (ext == "tif" || ext == "tiff") return "TIFF";
  if (ext == "jpg" || ext == "jpeg") return "JPEG";
  if (ext != "pbm" && ext != "pgm" && ext != "pnm" && ext != "ppm" && ext != "pam" &&
      ext != "png" && ext != "gif" && ext != "bmp") {
    return std::nullopt;
  }
  std::string kind = ext;
  for (char& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return kind;
}

bool is_abic_name(std::string_view path) { return extension_of(path) == "abic"; }

status check_stream_output_name(const std::string& output) {
  if (output == "-") return status::ok();
  const auto kind = image_kind_of_name(output);
  // An unknown or absent extension promises no image, so "page.bin" and "page" pass.
  if (!kind) return status::ok();
  return status::failure("not writing a bare ABIC stream to " + output + ", a name for " + *kind +
                         " images: name it .abic (--force writes it all the same)");
}

status check_image_output_name(const std::string& output) {
  if (output == "-" || !is_abic_name(output)) return status::ok();
  return status::failure("not writing an image to " + output +
                         ", a name for ABIC streams (several inputs need --output-dir; --force "
                         "writes it all the same)");
}

// The checks run from --format against the mode, to --format against the name, to the name against
// the mode. A bi-level stream with --format pgm therefore gets the first message whatever the
// output is called.
std::optional<std::string> decode_format_contradiction(std::string_view format_option,
                                                       std::string_view output, bool gray) {
  const std::string mode = gray ? "gray" : "bi-level";
  const std::string wrong_kind = gray ? "PBM" : "PGM";
  const std::string right = gray ? "pgm" : "pbm";
  const std::string ext = output == "-" ? "" : extension_of(output);
  if (!format_option.empty() && netpbm_kind(format_option) == wrong_kind) {
    return "--format " + lower(format_option) + " writes " + (gray ? "bi-level" : "gray") +
           " images, and this stream is decoded " + mode + ": use --format " + right + " (or pnm)" +
           (gray ? "" : ", or --gray if the stream codes gray");
  }
  // Only a name that stands for an image can contradict the format: --format png is refused for
  // page.tif but accepted for page.dat.
  if (!format_option.empty() && !ext.empty() && image_kind_of_name(output) &&
      !same_format(format_option, ext)) {
    return "--format " + lower(format_option) + " contradicts the output's name " +
           std::string(output) + ": drop one of them";
  }
  // With no --format, the name is held against the mode: page.pgm is refused for a bi-level
  // stream, while page.pnm and page.png name neither mode and pass.
  if (format_option.empty() && netpbm_kind(ext) == wrong_kind) {
    return std::string(output) + " names a " + wrong_kind + " (" + (gray ? "bi-level" : "gray") +
           ") image, and this stream is decoded " + mode + ": name it ." + right +
           (gray ? "" : ", or give --gray if the stream codes gray");
  }
  return std::nullopt;
}

}  // namespace abic_tool
