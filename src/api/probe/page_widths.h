// The widths find_size tries: the usual widths of faxed and scanned pages
// first, then whole ranges.
#ifndef ABIC_API_PROBE_PAGE_WIDTHS_H
#define ABIC_API_PROBE_PAGE_WIDTHS_H

#include <cstdint>
#include <vector>

namespace abic {

// Fax widths (1728, 2048, 2432 and their fine-resolution doubles) and A5, B5,
// A4, Letter, B4 and A3 pages, upright and A4 and Letter on their side, at
// 72 to 600 dpi, most common first.
const std::vector<std::int32_t>& usual_page_widths();

// The order a scan tries `widths` in: the usual page widths among them
// first, most common first, then the others in increasing order; each once.
std::vector<std::int32_t> scan_order(const std::vector<std::int32_t>& widths);

// The default scan: every width from size_search_options'
// default_first_width to default_last_width (A5 at 72 dpi, 420 pels, to
// Letter at 600 dpi, 5100, with a little room either side), and the usual
// page widths outside that range.
std::vector<std::int32_t> default_scan_widths();

}  // namespace abic

#endif
