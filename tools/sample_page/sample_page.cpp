// abic_sample_page: draws a synthetic bi-level document page and writes it
// as PBM, so the demo and the tests have a realistic page without shipping
// one.  The page is deterministic: the same size always gives the same bytes.
//
//   abic_sample_page [WIDTHxHEIGHT] OUTPUT|-     (default 2480x3508, A4 at 300 dpi)
//
// A title, paragraphs of text set in a 5x7 pixel font scaled to the page's
// resolution, rules, a ruled table of figures and a page number: the mix of
// short runs, long white runs and straight edges that office documents have.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Glyphs of 5x7 cells, '#' inked; lower-case letters then digits.
constexpr std::array<std::array<const char*, 7>, 36> glyphs = {{
    {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"},  // a
    {"#....", "#....", "####.", "#...#", "#...#", "#...#", "####."},  // b
    {".....", ".....", ".###.", "#....", "#....", "#...#", ".###."},  // c
    {"....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"},  // d
    {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."},  // e
    {"..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#..."},  // f
    {".....", ".####", "#...#", "#...#", ".####", "....#", ".###."},  // g
    {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"},  // h
    {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."},  // i
    {"...#.", ".....", "..##.", "...#.", "...#.", "#..#.", ".##.."},  // j
    {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."},  // k
    {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."},  // l
    {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#...#", "#...#"},  // m
    {".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"},  // n
    {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."},  // o
    {".....", ".....", "####.", "#...#", "####.", "#....", "#...."},  // p
    {".....", ".....", ".####", "#...#", ".####", "....#", "....#"},  // q
    {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."},  // r
    {".....", ".....", ".####", "#....", ".###.", "....#", "####."},  // s
    {".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."},  // t
    {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"},  // u
    {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."},  // v
    {".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."},  // w
    {".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"},  // x
    {".....", ".....", "#...#", "#...#", ".####", "....#", ".###."},  // y
    {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"},  // z
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},  // 0
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},  // 1
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},  // 2
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},  // 3
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},  // 4
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},  // 5
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},  // 6
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},  // 7
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},  // 8
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},  // 9
}};

// Letters drawn roughly as often as in English prose.
constexpr const char* letter_pool =
    "eeeeeeeeeeeetttttttttaaaaaaaaooooooooiiiiiiinnnnnnnsssssshhhhhhrrrrrr"
    "ddddlllluuucccmmmwwffggyyppbbvkjxqz";

class page {
 public:
  page(int width, int height)
      : width_(width),
        height_(height),
        stride_((static_cast<std::size_t>(width) + 7) / 8),
        bits_(stride_ * static_cast<std::size_t>(height), 0) {}

  void fill(int x0, int y0, int w, int h) {
    for (int y = std::max(0, y0); y < std::min(height_, y0 + h); ++y) {
      for (int x = std::max(0, x0); x < std::min(width_, x0 + w); ++x) {
        bits_[stride_ * static_cast<std::size_t>(y) + static_cast<std::size_t>(x / 8)] |=
            static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
    }
  }

  // One character at (x, y), the top of its 7-cell box, cells `cell` pixels square.
  void glyph(int x, int y, char c, int cell) {
    int index = -1;
    if (c >= 'a' && c <= 'z') index = c - 'a';
    if (c >= '0' && c <= '9') index = 26 + (c - '0');
    if (index < 0) return;
    // Descenders hang below the line rather than sitting on it.
    if (std::strchr("gjpqy", c) != nullptr) y += 2 * cell;
    for (int row = 0; row < 7; ++row) {
      for (int col = 0; col < 5; ++col) {
        if (glyphs[static_cast<std::size_t>(index)][static_cast<std::size_t>(row)][col] == '#') {
          fill(x + col * cell, y + row * cell, cell, cell);
        }
      }
    }
  }

  int text(int x, int y, const std::string& s, int cell) {
    for (char c : s) {
      glyph(x, y, c, cell);
      x += 6 * cell;
    }
    return x;
  }

  bool write(std::FILE* out) const {
    std::fprintf(out, "P4\n%d %d\n", width_, height_);
    return std::fwrite(bits_.data(), 1, bits_.size(), out) == bits_.size();
  }

 private:
  int width_;
  int height_;
  std::size_t stride_;
  std::vector<std::uint8_t> bits_;
};

// A fixed linear congruential sequence: the page must not vary by platform.
class sequence {
 public:
  std::uint32_t next(std::uint32_t bound) {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 8) % bound;
  }

 private:
  std::uint32_t state_ = 20240601u;
};

std::string word(sequence& seq) {
  const std::size_t pool = std::strlen(letter_pool);
  std::string w;
  const std::uint32_t length = 1 + seq.next(4) + seq.next(5);
  for (std::uint32_t i = 0; i < length; ++i)
    w += letter_pool[seq.next(static_cast<std::uint32_t>(pool))];
  return w;
}

void draw(page& p, int width, int height) {
  sequence seq;
  const double dpi = width / 8.27;  // the page is taken as A4 wide
  const int cell = std::max(1, static_cast<int>(dpi / 100.0 + 0.5));
  const int margin = static_cast<int>(dpi * 0.9);
  const int right = width - margin;
  const int line_pitch = 12 * cell;
  int y = margin;

  // Title, twice the body size, and a heavy rule under it.
  int x = margin;
  for (int i = 0; i < 4; ++i) {
    x = p.text(x, y, word(seq), 2 * cell) + 6 * cell;
  }
  y += 20 * cell;
  p.fill(margin, y, right - margin, std::max(2, cell + cell / 2));
  y += 6 * cell;

  auto paragraph = [&](int lines) {
    for (int line = 0; line < lines && y + line_pitch < height - margin; ++line) {
      const bool last = line + 1 == lines;
      const int end =
          last ? margin + (right - margin) * static_cast<int>(30 + seq.next(50)) / 100 : right;
      int cx = margin + (line == 0 ? 18 * cell : 0);
      for (;;) {
        const std::string w = word(seq);
        const int w_width = static_cast<int>(w.size()) * 6 * cell;
        if (cx + w_width > end) break;
        cx = p.text(cx, y, w, cell) + 4 * cell;
      }
      y += line_pitch;
    }
    y += line_pitch / 2;
  };

  paragraph(6);
  paragraph(9);

  // A ruled table of figures.
  const int rows = 6;
  const int cols = 4;
  const int row_height = 14 * cell;
  const int col_width = (right - margin) / cols;
  const int rule = std::max(1, cell / 2);
  if (y + rows * row_height < height - margin) {
    for (int r = 0; r <= rows; ++r)
      p.fill(margin, y + r * row_height, cols * col_width + rule, rule * (r <= 1 ? 2 : 1));
    for (int c = 0; c <= cols; ++c) p.fill(margin + c * col_width, y, rule, rows * row_height);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        std::string cell_text = r == 0 ? word(seq) : std::to_string(seq.next(100000));
        p.text(margin + c * col_width + 4 * cell, y + r * row_height + 4 * cell, cell_text, cell);
      }
    }
    y += rows * row_height + line_pitch * 2;
  }

  while (y + 10 * line_pitch < height - margin - 4 * line_pitch)
    paragraph(static_cast<int>(4 + seq.next(8)));

  // A thin rule and the page number at the foot.
  const int foot = height - margin;
  p.fill(margin, foot - 4 * line_pitch, (right - margin) / 3, rule);
  p.text(width / 2 - 9 * cell, foot - 2 * line_pitch, "17", cell);
}

bool parse_size(const char* text, int& width, int& height) {
  char* end = nullptr;
  errno = 0;
  const long w = std::strtol(text, &end, 10);
  if (end == text || (*end != 'x' && *end != 'X')) return false;
  const char* h_text = end + 1;
  const long h = std::strtol(h_text, &end, 10);
  if (end == h_text || *end != '\0' || errno != 0) return false;
  if (w < 200 || h < 200 || w > 40000 || h > 60000) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 2480;
  int height = 3508;
  if (argc == 3 && !parse_size(argv[1], width, height)) {
    std::fprintf(stderr, "abic_sample_page: bad size '%s' (WIDTHxHEIGHT, 200 to 40000 x 60000)\n",
                 argv[1]);
    return 2;
  }
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: abic_sample_page [WIDTHxHEIGHT] OUTPUT|-\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  page p(width, height);
  draw(p, width, height);
  std::FILE* out = std::strcmp(path, "-") == 0 ? stdout : std::fopen(path, "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "abic_sample_page: %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  const bool written = p.write(out);
  if ((out == stdout ? std::fflush(out) : std::fclose(out)) != 0 || !written) {
    std::fprintf(stderr, "abic_sample_page: %s: write failed\n", path);
    return 1;
  }
  return 0;
}
