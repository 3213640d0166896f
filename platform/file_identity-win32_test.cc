/*
 * Checks MayBeOneFile on real handles in the temporary folder: two handles on one file, two
 * different files, and a pipe or the NUL device against a disk file. It also checks
 * MayBeOneIdentity against a table of hand-built HandleIdentity values. Each fixture test takes
 * its base name from the test's own name, so tests do not share files. TearDown closes every
 * handle in opened_ and then deletes the -a and -b files. The table helpers build identities that
 * know only an index, only an ID or only a final path, and With adds an ID or a path to another
 * one.
 */
#include "platform/file_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_identity-win32.h"

namespace {

class FileIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[MAX_PATH];
    // GetTempPathA returns 0 on failure, and the assert ends the test before base_ could be built
    // from an unfilled folder.
    ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
    // For the test TwoFilesAreNot the files are the temporary folder's
    // file-identity-TwoFilesAreNot-a and -b.
    base_ = std::string(folder) + "file-identity-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    // The handles close before the deletes, so no handle of this test still holds a file while it
    // is deleted.
    for (HANDLE handle : opened_) CloseHandle(handle);
    DeleteFileA((base_ + "-a").c_str());
    DeleteFileA((base_ + "-b").c_str());
  }
  // Returns a handle on the file suffix names, made if missing, closed with the test.
  HANDLE Open(const std::string& suffix, DWORD access) {
    // OPEN_ALWAYS makes the file on first use, so a second Open of the same suffix reaches the
    // same file; backup semantics would let a folder open too.
    HANDLE handle = CreateFileA((base_ + suffix).c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // This is EXPECT rather than ASSERT because a fatal gtest assertion needs a function that
    // returns void.
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    opened_.push_back(handle);
    return handle;
  }
  std::string base_;
  std::vector<HANDLE> opened_;
};

TEST_F(FileIdentityTest, TwoHandlesOnOneFileAreOneFile) {
  EXPECT_TRUE(MayBeOneFile(Open("-a", GENERIC_WRITE), Open("-a", 0)));
}

TEST_F(FileIdentityTest, TwoFilesAreNot) {
  EXPECT_FALSE(MayBeOneFile(Open("-a", GENERIC_WRITE), Open("-b", 0)));
}

TEST_F(FileIdentityTest, APipeOrTheNullDeviceIsNoFile) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  opened_.push_back(read_end);
  opened_.push_back(write_end);
  EXPECT_FALSE(MayBeOneFile(write_end, Open("-a", 0)));
  HANDLE null_device = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(null_device, INVALID_HANDLE_VALUE);
  opened_.push_back(null_device);
  EXPECT_FALSE(MayBeOneFile(null_device, Open("-a", 0)));
}

// What the system tells of a file may be any part of its identity, or none: under wine a handle a
// Unix shell passed in tells its ID alone, and a disk file may tell nothing at all. Neither the
// last fallback nor the refusal can be made to happen through wine, so they are judged here.
HandleIdentity Index(DWORD volume, DWORD low) {
  HandleIdentity identity;
  identity.has_index = true;
  identity.volume = volume;
  identity.index_low = low;
  return identity;
}

HandleIdentity Id(ULONGLONG volume, unsigned char first) {
  HandleIdentity identity;
  identity.has_id = true;
  identity.id_volume = volume;
  identity.id.Identifier[0] = first;
  return identity;
}

HandleIdentity Path(const std::string& path) {
  HandleIdentity identity;
  identity.final_path = path;
  return identity;
}

// Only the ID and the final path come from more; the index stays that of identity, and an empty
// path leaves identity's path as it is.
HandleIdentity With(HandleIdentity identity, const HandleIdentity& more) {
  if (more.has_id) {
    identity.has_id = true;
    identity.id_volume = more.id_volume;
    identity.id = more.id;
  }
  if (!more.final_path.empty()) identity.final_path = more.final_path;
  return identity;
}

TEST(MayBeOneIdentity, JudgesByTheFirstPartBothKnowAndRefusesWhenTheyShareNone) {
  const struct {
    const char* what;
    HandleIdentity written;
    HandleIdentity named;
    bool one;
  } cases[] = {
      {"same index", Index(7, 1), Index(7, 1), true},
      {"other index", Index(7, 1), Index(7, 2), false},
      {"same index, other volume", Index(7, 1), Index(8, 1), false},
      {"same index, a volume unread", Index(0, 1), Index(8, 1), true},
      {"the index decides before the ID", With(Index(7, 1), Id(7, 1)), With(Index(7, 2), Id(7, 1)),
       false},
      {"no index on the redirect, same ID", Id(0, 5), With(Index(7, 1), Id(7, 5)), true},
      {"no index on the redirect, other ID", Id(0, 5), With(Index(7, 1), Id(7, 6)), false},
      {"same ID, other volume", Id(7, 5), Id(8, 5), false},
      {"only final paths, the same", Path(R"(\\?\C:\a)"), With(Index(7, 1), Path(R"(\\?\C:\a)")),
       true},
      {"only final paths, others", Path(R"(\\?\C:\a)"), With(Index(7, 1), Path(R"(\\?\C:\b)")),
       false},
      {"nothing read of the stream", HandleIdentity(), With(Index(7, 1), Id(7, 5)), true},
      {"nothing read of the file", With(Index(7, 1), Path(R"(\\?\C:\a)")), HandleIdentity(), true},
      {"an index against an ID, no path", Index(7, 1), Id(7, 1), true},
  };
  // The case's what is streamed out, so a failure names its row.
  for (const auto& one_case : cases) {
    EXPECT_EQ(MayBeOneIdentity(one_case.written, one_case.named), one_case.one) << one_case.what;
  }
}

}  // namespace
