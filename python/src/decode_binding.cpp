// abic._abic.decode: a stream to a numpy array, packed or one byte per pixel.
//
// The stream is read in place and decoded with the GIL released; so is the
// unpacking.  A packed result is the decoded bitmap itself, handed to numpy
// without a copy; an `out` array is filled through its strides.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "bindings.h"
#include "buffer_view.h"
#include "pixel_rows.h"

namespace py = pybind11;

namespace abic_python {
namespace {

// The rows `out` must take, checked before any decoding is done.
void check_out(const buffer_view& out, std::int32_t width, std::int32_t height, bool gray,
               bool packed) {
  // Only a bilevel image's pixels may go into bools: any other byte in a
  // numpy bool is undefined.
  const char format = out.format();
  const bool bools_allowed = !gray && !packed;
  if (out.ndim() != 2 || out.get().itemsize != 1 || (format != 'B' && !(bools_allowed && format == '?'))) {
    throw py::type_error(bools_allowed ? "out must be a 2-D array of bool or uint8"
                                       : "out must be a 2-D array of uint8");
  }
  const std::int32_t row_bytes = abic::row_stride(width, format_of(gray));
  const Py_ssize_t columns = packed ? row_bytes : width;
  if (out.shape(0) != height || (packed ? out.shape(1) < columns : out.shape(1) != columns)) {
    throw py::value_error("out has shape (" + std::to_string(out.shape(0)) + ", " +
                          std::to_string(out.shape(1)) + "), the image needs (" +
                          std::to_string(height) + ", " + std::to_string(columns) + ")" +
                          (packed ? " or wider rows" : ""));
  }
  if (packed && out.stride(1) != 1 && height > 0 && row_bytes > 1) {
    throw py::value_error("out's packed rows must be contiguous bytes (stride 1 along a row)");
  }
}

// Writes the decoded bitmap into `out`; the GIL is released by the caller.
void fill_out(const abic::bitmap& image, const buffer_view& out, bool packed) {
  const std::int32_t row_bytes = abic::row_stride(image.width(), image.format());
  for (std::int32_t y = 0; y < image.height(); ++y) {
    std::uint8_t* row = out.bytes() + y * out.stride(0);
    if (packed) {
      std::memcpy(row, image.row(y), static_cast<std::size_t>(row_bytes));
    } else if (image.format() == abic::pixel_format::bilevel) {
      unpack_bilevel_row(image.row(y), image.width(), row, out.stride(1));
    } else {
      unpack_gray_row(image.row(y), image.width(), row, out.stride(1));
    }
  }
}

// The bitmap as a (height, row bytes) uint8 array that owns it.
py::array packed_array(abic::bitmap&& image) {
  const py::ssize_t height = image.height();
  const py::ssize_t stride = image.stride();
  if (image.size_bytes() == 0) return py::array_t<std::uint8_t>({height, stride});
  auto owned = std::make_unique<abic::bitmap>(std::move(image));
  std::uint8_t* data = owned->data();
  py::capsule owner(owned.get(), [](void* p) { delete static_cast<abic::bitmap*>(p); });
  owned.release();
  return py::array_t<std::uint8_t>({height, stride}, {stride, py::ssize_t{1}}, data, owner);
}

py::tuple decode(const py::object& data, std::int64_t width, std::int64_t height, bool gray,
                 bool packed, const py::object& out) {
  const std::int32_t w = to_size(width, "width");
  const std::int32_t h = to_size(height, "height");
  const buffer_view stream(data.ptr(), PyBUF_SIMPLE);
  std::unique_ptr<buffer_view> out_view;
  py::object result = out;
  if (!out.is_none()) {
    out_view = std::make_unique<buffer_view>(out.ptr(), PyBUF_RECORDS);
    check_out(*out_view, w, h, gray, packed);
  } else if (!packed) {
    // Rejects bad sizes before the array is made.
    (void)abic::row_stride(w, format_of(gray));
    result = gray ? py::array(py::array_t<std::uint8_t>({py::ssize_t{h}, py::ssize_t{w}}))
                  : py::array(py::array_t<bool>({py::ssize_t{h}, py::ssize_t{w}}));
    out_view = std::make_unique<buffer_view>(result.ptr(), PyBUF_RECORDS);
  }

  abic::decode_result decoded;
  {
    py::gil_scoped_release unlocked;
    decoded = abic::decode(stream.span(), w, h, format_of(gray));
    if (out_view) fill_out(decoded.image, *out_view, packed);
  }
  if (!out_view) result = packed_array(std::move(decoded.image));
  const abic::decode_report& report = decoded.report;
  return py::make_tuple(result, report.ends_exactly, report.bytes_past_end, report.bytes_unused,
                        report.unused_all_zero);
}

}  // namespace

void bind_decode(py::module_& m) {
  m.def("decode", &decode, py::arg("data"), py::arg("width"), py::arg("height"),
        py::arg("gray"), py::arg("packed"), py::arg("out"),
        "decode(data, width, height, gray, packed, out) -> (array, ends_exactly, bytes_past_end,\n"
        "bytes_unused, unused_all_zero)\n\n"
        "The raw decode behind abic.decode, which checks the report.");
  m.def("row_stride", [](std::int64_t width, bool gray) {
    return abic::row_stride(to_size(width, "width"), format_of(gray));
  }, py::arg("width"), py::arg("gray") = false,
     "Bytes in one packed row of `width` pixels: ceil(width / 8), or ceil(width / 2) for gray.");
}

}  // namespace abic_python
