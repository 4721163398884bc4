#pragma once

#include <vips/vips.h>

#include "base/error.h"

namespace keepframe::platform::folder {

// libvips, opened on first use. Linked at start-up, it and the ninety-odd
// libraries it needs cost every command about 15 ms before main runs, while
// only preview renders use it.
struct VipsLibrary {
  decltype(&::vips_version) version;
  decltype(&::vips_init) init;
  decltype(&::vips_concurrency_set) concurrency_set;
  decltype(&::vips_cache_set_max) cache_set_max;
  decltype(&::vips_error_buffer) error_buffer;
  decltype(&::vips_error_clear) error_clear;
  decltype(&::vips_error) error;
  decltype(&::vips_image_new_from_file) image_new_from_file;
  decltype(&::vips_image_get_string) image_get_string;
  decltype(&::vips_image_get_typeof) image_get_typeof;
  decltype(&::vips_image_get_width) image_get_width;
  decltype(&::vips_image_get_height) image_get_height;
  decltype(&::vips_image_get_orientation_swap) image_get_orientation_swap;
  decltype(&::vips_image_hasalpha) image_hasalpha;
  decltype(&::vips_image_guess_interpretation) image_guess_interpretation;
  decltype(&::vips_image_copy_memory) image_copy_memory;
  decltype(&::vips_image_new_from_memory_copy) image_new_from_memory_copy;
  decltype(&::vips_rot) rot;
  decltype(&::vips_array_double_new) array_double_new;
  decltype(&::vips_area_unref) area_unref;
  decltype(&::vips_flatten) flatten;
  decltype(&::vips_colourspace) colourspace;
  decltype(&::vips_cast_uchar) cast_uchar;
  decltype(&::vips_extract_band) extract_band;
  decltype(&::vips_extract_area) extract_area;
  decltype(&::vips_avg) avg;
  decltype(&::vips_jpegload) jpegload;
  decltype(&::vips_jpegload_buffer) jpegload_buffer;
  decltype(&::vips_heifload) heifload;
  decltype(&::vips_thumbnail) thumbnail;
  decltype(&::vips_thumbnail_image) thumbnail_image;
  decltype(&::vips_jpegsave_buffer) jpegsave_buffer;
  decltype(&::vips_pngsave_buffer) pngsave_buffer;
  decltype(&::vips_heifsave_buffer) heifsave_buffer;
  decltype(&::vips_webpsave_buffer) webpsave_buffer;
};

// The library, loaded and set up once for the process: one worker thread
// per render (the export workers are the parallelism), no operation cache
// (files may change between requests), its warnings silenced. The error
// says why it could not be loaded; it is the same on every call.
Result<const VipsLibrary*> vipsLibrary();

}  // namespace keepframe::platform::folder
