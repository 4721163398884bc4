/*
 * Builds manifests for fixture backups. record opens the manifest of the given format in the
 * scratch directory, opens it for appending, adds each entry, then saves and closes it. makeEntry
 * fills the fields that a test's record needs.
 */
#include "backup_fixture.h"

#include <gtest/gtest.h>

#include "manifest/open.h"
#include "support/faulty_file_system.h"

namespace keepframe::testing {

// Each ASSERT returns from record at once, so a failed open or save stops before the entries reach
// the file.
void BackupFixture::record(const std::vector<manifest::Entry>& entries, const std::string& format) {
  auto opened = manifest::Default.Open(testing::realFs(), dir.path(), format);
  ASSERT_TRUE(opened) << opened.error().message;
  std::shared_ptr<manifest::Manifest> m = *opened;
  ASSERT_TRUE(m->OpenAppend());
  for (const manifest::Entry& e : entries) m->AddEntry(e);
  ASSERT_TRUE(m->Save());
  m->Close();
}

manifest::Entry makeEntry(const std::string& id, const std::string& path, int64_t size, const std::string& checksum) {
  manifest::Entry e;
  e.ID = id;
  // rfind gives npos when there is no '/', and npos + 1 wraps to 0. So "IMG_1.jpg" stays whole,
  // while "Trips/2024/IMG_2.HEIC" gives "IMG_2.HEIC".
  e.Filename = path.substr(path.rfind('/') + 1);
  e.Path = path;
  e.Size = size;
  e.Cloud = "local";
  e.Checksum = checksum;
  e.Exported = 1719828000;
  return e;
}

}  // namespace keepframe::testing
