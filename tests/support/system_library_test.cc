// Libraries opened on first use: a clear error for a library that is not
// there or lacks a function, and a working table when it is.
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "support/cairo_library.h"
#include "support/system_library.h"

namespace nurlo {
namespace {

// Serves all three loads below: `cos` is bound to a function libm has, `missing` to names it
// lacks.
struct MathTable {
  double (*cos)(double) = nullptr;
  double (*missing)(double) = nullptr;
};

TEST(SystemLibrary, SaysWhyALibraryCannotBeUsed) {
  auto absent = SystemLibrary::load<MathTable>("libnurlo-absent.so.1", [](SymbolBinder& bind, MathTable& table) {
    bind(table.cos, "cos");
  });
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().starts_with("libnurlo-absent.so.1 could not be loaded: ")) << absent.error();

  auto incomplete = SystemLibrary::load<MathTable>("libm.so.6", [](SymbolBinder& bind, MathTable& table) {
    bind(table.cos, "cos");
    bind(table.missing, "nurlo_absent_function");
    // Binding goes on after a name is not found, so the error lists both names in the order they
    // were bound. Using one field twice does no harm here, as the load fails anyway.
    bind(table.missing, "nurlo_other_absent_function");
  });
  ASSERT_FALSE(incomplete);
  EXPECT_EQ(incomplete.error(), "libm.so.6 lacks nurlo_absent_function, nurlo_other_absent_function");

  auto complete = SystemLibrary::load<MathTable>("libm.so.6", [](SymbolBinder& bind, MathTable& table) {
    bind(table.cos, "cos");
  });
  // Stops the test before `complete` is dereferenced without a table.
  ASSERT_TRUE(complete) << complete.error();
  EXPECT_EQ(complete->cos(0), 1.0);
}

TEST(SystemLibrary, CairoDrawsThroughItsTable) {
  const auto& loaded = CairoLibrary::shared();
  ASSERT_TRUE(loaded) << loaded.error();
  const CairoLibrary& cairo = *loaded;
  cairo_surface_t* surface = cairo.image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2);
  cairo_t* cr = cairo.create(surface);
  cairo.set_source_rgb(cr, 1, 0, 0);
  cairo.paint(cr);
  // Cairo may hold drawing back, so the surface is flushed before its pixels are read directly.
  cairo.surface_flush(surface);
  EXPECT_EQ(cairo.status(cr), CAIRO_STATUS_SUCCESS);
  // ARGB32 keeps a pixel as one native-endian 32-bit value with alpha in the top byte, so opaque
  // red is FF, FF, 00, 00 whatever the machine's byte order.
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(cairo.image_surface_get_data(surface)), 0xFFFF0000u);
  cairo.destroy(cr);
  cairo.surface_destroy(surface);
  // Comparing addresses shows that a second call returns the same object and not another load.
  EXPECT_EQ(&CairoLibrary::shared(), &loaded);
}

}  // namespace
}  // namespace nurlo
