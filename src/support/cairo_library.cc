/*
 * Fills a table of Cairo function pointers from the shared library the first time it is asked for,
 * and hands out the same result from then on. The accessor passes the library's name and a binding
 * callback to the common loader, which yields either the filled table or an error text. Callers
 * must test the result before calling through it. A separate hook at global scope gives
 * LeakSanitizer its list of leaks to ignore.
 */
#include "support/cairo_library.h"

#include "support/system_library.h"

namespace nurlo {

const std::expected<CairoLibrary, std::string>& CairoLibrary::shared() {
  // The static local is initialised once, with other threads waiting on the first caller. An error
  // is kept as firmly as a table, so a Cairo that could not be loaded is not tried again in this
  // process.
  static const std::expected<CairoLibrary, std::string> loaded =
      SystemLibrary::load<CairoLibrary>("libcairo.so.2", [](SymbolBinder& bind, CairoLibrary& cairo) {
        // Each line pairs a member with the exported symbol's full name. The member's type comes
        // from cairo.h, but the compiler cannot compare the string with the member, so a wrong yet
        // existing name would build and then call a different function. Change both halves
        // together.
        bind(cairo.append_path, "cairo_append_path");
        bind(cairo.arc, "cairo_arc");
        bind(cairo.clip, "cairo_clip");
        bind(cairo.close_path, "cairo_close_path");
        bind(cairo.copy_path, "cairo_copy_path");
        bind(cairo.create, "cairo_create");
        bind(cairo.curve_to, "cairo_curve_to");
        bind(cairo.destroy, "cairo_destroy");
        bind(cairo.fill, "cairo_fill");
        bind(cairo.fill_extents, "cairo_fill_extents");
        bind(cairo.fill_preserve, "cairo_fill_preserve");
        bind(cairo.font_extents, "cairo_font_extents");
        bind(cairo.format_stride_for_width, "cairo_format_stride_for_width");
        bind(cairo.get_fill_rule, "cairo_get_fill_rule");
        bind(cairo.get_matrix, "cairo_get_matrix");
        bind(cairo.identity_matrix, "cairo_identity_matrix");
        bind(cairo.image_surface_create, "cairo_image_surface_create");
        bind(cairo.image_surface_create_for_data, "cairo_image_surface_create_for_data");
        bind(cairo.image_surface_get_data, "cairo_image_surface_get_data");
        bind(cairo.image_surface_get_height, "cairo_image_surface_get_height");
        bind(cairo.image_surface_get_stride, "cairo_image_surface_get_stride");
        bind(cairo.image_surface_get_width, "cairo_image_surface_get_width");
        bind(cairo.line_to, "cairo_line_to");
        bind(cairo.mask_surface, "cairo_mask_surface");
        bind(cairo.move_to, "cairo_move_to");
        bind(cairo.new_path, "cairo_new_path");
        bind(cairo.new_sub_path, "cairo_new_sub_path");
        bind(cairo.paint, "cairo_paint");
        bind(cairo.paint_with_alpha, "cairo_paint_with_alpha");
        bind(cairo.path_destroy, "cairo_path_destroy");
        bind(cairo.pattern_add_color_stop_rgba, "cairo_pattern_add_color_stop_rgba");
        bind(cairo.pattern_create_linear, "cairo_pattern_create_linear");
        bind(cairo.pattern_create_radial, "cairo_pattern_create_radial");
        bind(cairo.pattern_destroy, "cairo_pattern_destroy");
        bind(cairo.pattern_set_extend, "cairo_pattern_set_extend");
        bind(cairo.pop_group_to_source, "cairo_pop_group_to_source");
        bind(cairo.push_group, "cairo_push_group");
        bind(cairo.rectangle, "cairo_rectangle");
        bind(cairo.restore, "cairo_restore");
        bind(cairo.rotate, "cairo_rotate");
        bind(cairo.save, "cairo_save");
        bind(cairo.scale, "cairo_scale");
        bind(cairo.select_font_face, "cairo_select_font_face");
        bind(cairo.set_fill_rule, "cairo_set_fill_rule");
        bind(cairo.set_font_face, "cairo_set_font_face");
        bind(cairo.set_font_size, "cairo_set_font_size");
        bind(cairo.set_line_width, "cairo_set_line_width");
        bind(cairo.set_matrix, "cairo_set_matrix");
        bind(cairo.set_source, "cairo_set_source");
        bind(cairo.set_source_rgb, "cairo_set_source_rgb");
        bind(cairo.set_source_rgba, "cairo_set_source_rgba");
        bind(cairo.set_source_surface, "cairo_set_source_surface");
        bind(cairo.show_text, "cairo_show_text");
        bind(cairo.status, "cairo_status");
        bind(cairo.stroke, "cairo_stroke");
        bind(cairo.stroke_preserve, "cairo_stroke_preserve");
        bind(cairo.surface_destroy, "cairo_surface_destroy");
        bind(cairo.surface_flush, "cairo_surface_flush");
        bind(cairo.surface_mark_dirty, "cairo_surface_mark_dirty");
        bind(cairo.surface_status, "cairo_surface_status");
        bind(cairo.surface_write_to_png_stream, "cairo_surface_write_to_png_stream");
        bind(cairo.text_extents, "cairo_text_extents");
        bind(cairo.toy_font_face_create, "cairo_toy_font_face_create");
        bind(cairo.translate, "cairo_translate");
        bind(cairo.user_to_device, "cairo_user_to_device");
      });
  // The reference is to the static itself, so callers may hold on to it instead of asking again.
  return loaded;
}

}  // namespace nurlo

// Fontconfig, loaded with Cairo, keeps what it parsed from its configuration
// for the life of the process and loses track of a little of it; Tesseract's
// own cache of language data lets go of what a recogniser living to the end
// of the process still holds. Neither is ours to report.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer's runtime looks this function up by its exact unmangled name, hence the C
  // linkage outside the namespace. Each line of the string is one rule, and a leak is dropped when
  // a frame of its allocation stack matches the pattern, here the library's file name. Any leak
  // allocated through these libraries is hidden, including one our own calls cause.
  return "leak:libfontconfig.so\nleak:libtesseract.so\n";
}
