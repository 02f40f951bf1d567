// Cairo, loaded on first use: the functions of libcairo the drawing code
// calls, as a table. Cairo pulls in fontconfig, FreeType, pixman, X11 and
// more, which a worker that never draws should not map at start-up.
#pragma once

#include <cairo.h>

#include <expected>
#include <string>

namespace nurlo {

// Named after the Cairo functions without their `cairo_` prefix; add a member
// (and its line in the .cc) for each further function a caller needs.
struct CairoLibrary {
  decltype(&::cairo_append_path) append_path;
  decltype(&::cairo_arc) arc;
  decltype(&::cairo_clip) clip;
  decltype(&::cairo_close_path) close_path;
  decltype(&::cairo_copy_path) copy_path;
  decltype(&::cairo_create) create;
  decltype(&::cairo_curve_to) curve_to;
  decltype(&::cairo_destroy) destroy;
  decltype(&::cairo_fill) fill;
  decltype(&::cairo_fill_extents) fill_extents;
  decltype(&::cairo_fill_preserve) fill_preserve;
  decltype(&::cairo_font_extents) font_extents;
  decltype(&::cairo_format_stride_for_width) format_stride_for_width;
  decltype(&::cairo_get_fill_rule) get_fill_rule;
  decltype(&::cairo_get_matrix) get_matrix;
  decltype(&::cairo_identity_matrix) identity_matrix;
  decltype(&::cairo_image_surface_create) image_surface_create;
  decltype(&::cairo_image_surface_create_for_data) image_surface_create_for_data;
  decltype(&::cairo_image_surface_get_data) image_surface_get_data;
  decltype(&::cairo_image_surface_get_height) image_surface_get_height;
  decltype(&::cairo_image_surface_get_stride) image_surface_get_stride;
  decltype(&::cairo_image_surface_get_width) image_surface_get_width;
  decltype(&::cairo_line_to) line_to;
  decltype(&::cairo_mask_surface) mask_surface;
  decltype(&::cairo_move_to) move_to;
  decltype(&::cairo_new_path) new_path;
  decltype(&::cairo_new_sub_path) new_sub_path;
  decltype(&::cairo_paint) paint;
  decltype(&::cairo_paint_with_alpha) paint_with_alpha;
  decltype(&::cairo_path_destroy) path_destroy;
  decltype(&::cairo_pattern_add_color_stop_rgba) pattern_add_color_stop_rgba;
  decltype(&::cairo_pattern_create_linear) pattern_create_linear;
  decltype(&::cairo_pattern_create_radial) pattern_create_radial;
  decltype(&::cairo_pattern_destroy) pattern_destroy;
  decltype(&::cairo_pattern_set_extend) pattern_set_extend;
  decltype(&::cairo_pop_group_to_source) pop_group_to_source;
  decltype(&::cairo_push_group) push_group;
  decltype(&::cairo_rectangle) rectangle;
  decltype(&::cairo_restore) restore;
  decltype(&::cairo_rotate) rotate;
  decltype(&::cairo_save) save;
  decltype(&::cairo_scale) scale;
  decltype(&::cairo_select_font_face) select_font_face;
  decltype(&::cairo_set_fill_rule) set_fill_rule;
  decltype(&::cairo_set_font_face) set_font_face;
  decltype(&::cairo_set_font_size) set_font_size;
  decltype(&::cairo_set_line_width) set_line_width;
  decltype(&::cairo_set_matrix) set_matrix;
  decltype(&::cairo_set_source) set_source;
  decltype(&::cairo_set_source_rgb) set_source_rgb;
  decltype(&::cairo_set_source_rgba) set_source_rgba;
  decltype(&::cairo_set_source_surface) set_source_surface;
  decltype(&::cairo_show_text) show_text;
  decltype(&::cairo_status) status;
  decltype(&::cairo_stroke) stroke;
  decltype(&::cairo_stroke_preserve) stroke_preserve;
  decltype(&::cairo_surface_destroy) surface_destroy;
  decltype(&::cairo_surface_flush) surface_flush;
  decltype(&::cairo_surface_mark_dirty) surface_mark_dirty;
  decltype(&::cairo_surface_status) surface_status;
  decltype(&::cairo_surface_write_to_png_stream) surface_write_to_png_stream;
  decltype(&::cairo_text_extents) text_extents;
  decltype(&::cairo_toy_font_face_create) toy_font_face_create;
  decltype(&::cairo_translate) translate;
  decltype(&::cairo_user_to_device) user_to_device;

  // The loaded table, or why Cairo could not be loaded; loads on the first
  // call, from any thread.
  static const std::expected<CairoLibrary, std::string>& shared();
};

}  // namespace nurlo
