#include "platform/file_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FileIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
    base_ = std::string(folder) + "file-identity-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    for (HANDLE handle : opened_) CloseHandle(handle);
    DeleteFileA((base_ + "-a").c_str());
    DeleteFileA((base_ + "-b").c_str());
  }
  // Returns a handle on the file suffix names, made if missing, closed with the test.
  HANDLE Open(const std::string& suffix, DWORD access) {
    HANDLE handle = CreateFileA((base_ + suffix).c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

}  // namespace
