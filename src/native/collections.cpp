/*
 * Builds the JSON documents that describe the photo library's albums and its tree of user
 * collections, and hands them to the core as C strings. listAlbums writes a flat list of every
 * album's id and title. listTree first gives the library the backup directory, then writes each
 * top-level user collection through collection_to_dict, which recurses into folders. Each extern
 * "C" entry point runs its body inside documentOrNull, so an exception yields NULL instead of
 * crossing the C boundary.
 */
#include "base/json_writer.h"
#include "native/documents.h"
#include "native/photos_native.h"
#include "platform/photo_library.h"

namespace keepframe::native {
namespace {

using platform::Collection;
using platform::CollectionKind;
using platform::PhotoLibrary;

// Writes the node of one collection and its descendants; false (and nothing
// written) for a kind that is neither folder nor album.
bool collection_to_dict(PhotoLibrary& library, const Collection& collection, JsonWriter& w) {
  // The kind is checked before anything is written, so a skipped collection leaves no half-open
  // object in the writer.
  if (collection.kind != CollectionKind::Folder && collection.kind != CollectionKind::Album) return false;
  w.beginObject()
      .field("id", collection.localIdentifier.value_or(""))
      .field("name", collection.localizedTitle.value_or("Untitled"))
      .field("kind", collection.kind == CollectionKind::Folder ? "folder" : "album")
      .key("children")
      .beginArray();
  if (collection.kind == CollectionKind::Folder) {
    // The child's return value is ignored, so a child that is neither folder nor album is simply
    // left out. An album gets an empty children array.
    for (const Collection& child : library.fetchCollectionsInFolder(collection)) collection_to_dict(library, child, w);
  }
  w.endArray().endObject();
  return true;
}

}  // namespace
}  // namespace keepframe::native

using namespace keepframe;
using namespace keepframe::native;

namespace {

char* listAlbums() {
  auto library = platform::photoLibrary();
  JsonWriter w;
  w.beginObject().key("albums").beginArray();
  for (const platform::Collection& album : library->fetchAlbums()) {
    w.beginObject()
        .field("id", album.localIdentifier.value_or(""))
        .field("title", album.localizedTitle.value_or(""))
        .endObject();
  }
  w.endArray().endObject();
  return json_from_object(w);
}

char* listTree(const char* backup_dir) {
  auto library = platform::photoLibrary();
  // A null directory is passed on as an empty string.
  library->leaveOutBackupDestination(backup_dir ? backup_dir : "");
  JsonWriter w;
  w.beginObject().key("collections").beginArray();
  for (const platform::Collection& collection : library->fetchTopLevelUserCollections()) {
    collection_to_dict(*library, collection, w);
  }
  w.endArray();
  // The skipped backups are read only after the whole tree has been fetched and written.
  w.fieldOmitEmpty("skippedBackups", library->skippedBackups());
  w.endObject();
  return json_from_object(w);
}

}  // namespace

extern "C" char* photos_list_albums_json() {
  return documentOrNull([&] { return listAlbums(); });
}

extern "C" char* photos_list_tree_json(const char* backup_dir) {
  return documentOrNull([&] { return listTree(backup_dir); });
}
