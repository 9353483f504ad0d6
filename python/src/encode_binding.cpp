// abic._abic.encode and encode_packed: numpy arrays or packed rows to a stream.
//
// Both read the caller's memory in place with the GIL released.  An array of
// one byte per pixel may have any strides: each row is packed into one line
// and handed to a row encoder, so besides the stream only a line (bilevel) or
// the planes a gray stream keeps (abic.hpp) is held.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bindings.h"
#include "buffer_view.h"
#include "pixel_rows.h"

namespace py = pybind11;

namespace abic_python {
namespace {

py::bytes to_bytes(const std::vector<std::uint8_t>& stream) {
  return {reinterpret_cast<const char*>(stream.data()), stream.size()};
}

[[noreturn]] void throw_bad_pixel(bool gray, std::int32_t x, std::int32_t y, unsigned value) {
  throw py::value_error(std::string(gray ? "gray pixels must be 0 .. 15 (0 = black)"
                                         : "bilevel pixels must be 0 or 1 (1 = black)") +
                        ": pixel [" + std::to_string(y) + ", " + std::to_string(x) + "] is " +
                        std::to_string(value));
}

py::bytes encode(const py::object& array, bool gray) {
  const buffer_view pixels(array.ptr(), PyBUF_RECORDS_RO);
  const char format = pixels.format();
  if (pixels.ndim() != 2 || pixels.get().itemsize != 1 || (format != 'B' && format != '?')) {
    throw py::type_error(
        "encode takes a 2-D array of bool or uint8 (rows, columns); convert it first, "
        "e.g. numpy.asarray(a, dtype=numpy.uint8)");
  }
  if (gray && format == '?') throw py::type_error("a gray image is uint8 0 .. 15, not bool");
  const std::int32_t width = to_size(pixels.shape(1), "width");
  const std::int32_t height = to_size(pixels.shape(0), "height");
  const bool any_nonzero = format == '?';

  std::vector<std::uint8_t> stream;
  {
    py::gil_scoped_release unlocked;
    abic::row_encoder encoder(width, height, format_of(gray),
                              [&stream](const std::uint8_t* data, std::size_t size) {
                                stream.insert(stream.end(), data, data + size);
                                return true;
                              });
    std::vector<std::uint8_t> line(static_cast<std::size_t>(abic::row_stride(width, format_of(gray))));
    for (std::int32_t y = 0; y < height; ++y) {
      const std::uint8_t* row = pixels.bytes() + y * pixels.stride(0);
      const std::int32_t bad = gray ? pack_gray_row(row, pixels.stride(1), width, line.data())
                                    : pack_bilevel_row(row, pixels.stride(1), width, any_nonzero,
                                                       line.data());
      if (bad >= 0) throw_bad_pixel(gray, bad, y, row[bad * pixels.stride(1)]);
      encoder.write_row(line.data());
    }
    encoder.finish();
  }
  return to_bytes(stream);
}

py::bytes encode_packed(const py::object& data, std::int64_t width, std::int64_t height, bool gray,
                        std::optional<std::int64_t> stride) {
  const std::int32_t w = to_size(width, "width");
  const std::int32_t h = to_size(height, "height");
  const std::int32_t row_bytes = abic::row_stride(w, format_of(gray));
  const buffer_view rows(data.ptr(), PyBUF_RECORDS_RO);
  if (rows.get().itemsize != 1) throw py::type_error("packed rows are bytes (itemsize 1)");

  std::ptrdiff_t row_step = stride.value_or(row_bytes);
  if (rows.ndim() == 2) {
    // A (height, row bytes) array, such as decode(..., packed=True) gives:
    // its rows may lie apart, but each row's bytes must follow one another.
    if (rows.shape(0) != h || rows.shape(1) < row_bytes || (rows.stride(1) != 1 && row_bytes > 1)) {
      throw py::value_error("packed rows must have shape (" + std::to_string(h) + ", " +
                            std::to_string(row_bytes) + " or more) with contiguous bytes in a row");
    }
    if (stride.has_value() && *stride != rows.stride(0)) {
      throw py::value_error("stride differs from the array's own row stride");
    }
    row_step = rows.stride(0);
    if (row_step < 0) throw py::value_error("packed rows must run top to bottom (a positive stride)");
  } else {
    if (PyBuffer_IsContiguous(&rows.get(), 'C') == 0) {
      throw py::value_error("packed rows in a flat buffer must be contiguous");
    }
    if (row_step < row_bytes) {
      throw py::value_error("stride " + std::to_string(row_step) + " is shorter than a row (" +
                            std::to_string(row_bytes) + " bytes)");
    }
    // A stride from Python may be as large as an int64 holds: checked before
    // the multiplication, which would wrap round to a small size otherwise.
    const std::int64_t last_row = h == 0 ? 0 : h - 1;
    if (last_row > 0 && row_step > (INT64_MAX - row_bytes) / last_row) {
      throw py::value_error("stride " + std::to_string(row_step) + " is too long for " +
                            std::to_string(h) + " rows");
    }
    const std::int64_t needed = h == 0 ? 0 : last_row * row_step + row_bytes;
    if (rows.get().len < needed) {
      throw py::value_error("buffer holds " + std::to_string(rows.get().len) +
                            " bytes, the image needs " + std::to_string(needed));
    }
  }
  const abic::bitmap_view view{rows.bytes(), w, h, row_step, format_of(gray)};
  std::vector<std::uint8_t> stream;
  {
    py::gil_scoped_release unlocked;
    stream = abic::encode(view);
  }
  return to_bytes(stream);
}

}  // namespace

void bind_encode(py::module_& m) {
  m.def("encode", &encode, py::arg("array"), py::arg("gray"),
        "encode(array, gray) -> bytes: a 2-D bool or uint8 array (any strides) to a stream.");
  m.def("encode_packed", &encode_packed, py::arg("data"), py::arg("width"), py::arg("height"),
        py::arg("gray"), py::arg("stride"),
        "encode_packed(data, width, height, gray, stride) -> bytes: packed rows to a stream.");
}

}  // namespace abic_python
