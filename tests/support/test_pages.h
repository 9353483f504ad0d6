#ifndef ABIC_TESTS_SUPPORT_TEST_PAGES_H
#define ABIC_TESTS_SUPPORT_TEST_PAGES_H

#include <cstdint>

#include "support/test_images.h"

namespace abic_test {

// A bi-level page with the statistics of a faxed letter: white margins, a
// title, lines of "words" made of random 5x7 glyphs scaled to the width, a
// rule and a filled box.  Deterministic for a seed; any height can be cut
// from it (rows are drawn top down and do not depend on the height).  Rows
// are ceil(width / 8) bytes apart.
test_bitmap make_text_page(std::int32_t width, std::int32_t height, std::uint32_t seed);

// A 16-level picture: smooth shading over all levels and a little grain, the kind of
// image a grayscale stream carries.  Rows are ceil(width / 2) bytes apart.
test_bitmap make_gray_picture(std::int32_t width, std::int32_t height, std::uint32_t seed);

}  // namespace abic_test

#endif
