/*
 * Tests fileSHA256, which digests a file read in pieces through a FileSystem object, and
 * sha256Hex, which digests a string; both give lowercase hexadecimal. The fixture supplies a
 * scratch directory and a RealFileSystem. A FaultyFileSystem makes opening fail so that the
 * resulting error message can be checked.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

class FileSHA256 : public ::testing::Test {
 protected:
  testing::ScratchDir dir;
  RealFileSystem plain;
};

TEST_F(FileSHA256, DigestsWholeFilesOfEverySize) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Larger than one read piece, so the streaming loop runs several times.
      {std::string(3 * 1024 * 1024 + 17, 'a'), "8cb91458835f2fefeb12cf01e67a7ea18523a0567d4835a974dc04c2ddbb955b"},
  };
  for (const auto& [content, want] : cases) {
    // The same name f is rewritten for each case, so each digest covers only the current content.
    std::string path = dir.write("f", content);
    auto got = fileSHA256(plain, path);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, want) << content.size();
  }
}

TEST_F(FileSHA256, ReturnsOpenErrorsUnchanged) {
  auto missing = fileSHA256(plain, dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "open " + (dir / "missing") + ": no such file or directory");

  // A directory opens but cannot be read.
  auto unreadable = fileSHA256(plain, dir.path());
  ASSERT_FALSE(unreadable);
  // A directory opens but fails at read, so the message starts with read rather than open.
  EXPECT_EQ(unreadable.error().message, "read " + dir.path() + ": is a directory");

  testing::FaultyFileSystem faulty;
  // The faulty file system fails opening f for reading with EACCES. The message takes the same
  // open form as a real failure.
  faulty.failPath(testing::FsCall::OpenRead, "f", EACCES);
  auto denied = fileSHA256(faulty, dir.write("f", "x"));
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().message, "open " + dir / "f" + ": permission denied");
}

TEST(SHA256Hex, DigestsTexts) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("IMG_1.jpg"), "255a93994147722712ad0ce0c22240b3e8a769620f6c82a66dc024d7b4acef36");
}

}  // namespace
}  // namespace keepframe
