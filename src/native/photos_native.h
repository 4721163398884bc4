#pragma once

// The native bridge's C interface: the only way the core reaches the photo
// library. Documents are NUL-terminated UTF-8 JSON texts allocated with
// malloc; the caller owns each one and releases it with photos_free_string.
// Argument strings are only read during the call.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One progress slot. The core reads the slots in place while exports write
// them; every field is read and written as one atomic access.
typedef struct export_progress_t {
  int active;           // non-zero while a slot-bound export runs here
  double progress;      // download progress, 0.0 to 1.0
  int64_t bytes_done;   // always cleared to 0 by this bridge
  int64_t bytes_total;  // likewise
} export_progress_t;

// 0 when read access is granted, -1 otherwise.
int photos_request_access(void);

char* photos_list_albums_json(void);
char* photos_list_assets_json(const char* album_id);
// `backup_dir`: the directory the caller writes its backup into, left out of
// this and every later listing whatever it holds (NULL or "": none). The
// document lists, beside the collections, every other backup the library
// left out ("skippedBackups", absent when there is none).
char* photos_list_tree_json(const char* backup_dir);

// slot_index outside 0..15 (the core passes -1): no progress reporting.
char* photos_export_preview_json(const char* asset_id, const char* output_dir, int target_size, int quality, int index,
                                 int slot_index);
// The same encoded as "jpeg", "png", "heic" or "webp", the file named with
// that format's extension (.jpg, .png, .heic, .webp), carrying the photo's
// metadata as `metadata` says: 0 none, 1 all, 2 all but its position
// (photos_export_preview_json carries all).
char* photos_export_preview_as_json(const char* asset_id, const char* output_dir, int target_size, int quality,
                                    const char* format, int metadata, int index, int slot_index);
char* photos_export_original_json(const char* asset_id, const char* output_dir, int index, int slot_index);

char* photos_reverse_geocode_json(double latitude, double longitude);

// Releases a document; NULL is ignored.
void photos_free_string(char* document);

// Cancellation is one-way for the rest of the process.
void photos_request_cancel(void);
int photos_request_is_cancelled(void);

export_progress_t* photos_get_progress_slots(void);
int photos_get_progress_slot_count(void);
// Clears every slot; called only while no slot-bound export runs.
void photos_reset_progress_slots(void);

#ifdef __cplusplus
}
#endif
