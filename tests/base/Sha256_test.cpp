/*
 * Checks the SHA-256 digests of texts in memory and of the same bytes read from a file against
 * fixed hex strings, so the two ways are tested against known values and not just against each
 * other. A larger patterned file covers reading in several pieces, and the last test covers paths
 * that give no digest but an error text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/Sha256.h"
#include "support/Temp_Folder.h"

namespace fs = std::filesystem;
using namespace tessora;
using namespace tessora::testing;

namespace {

struct Vector {
  std::string input;
  const char* digest;
};

// The FIPS 180-2 examples, and runs of 'a' around the lengths where the
// padding and the length field need one block more (55, 56, 63, 64, 119, 120).
std::vector<Vector> Vectors() {
  // Padding adds at least 9 bytes, one marker and eight for the length: 55 + 9 = 64 fills one
  // block, 56 + 9 = 65 needs a second, 119 + 9 = 128 fills two and 120 needs a third. The million
  // bytes are exactly 15625 blocks.
  return {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
}

}  // namespace

TEST(Sha256, KnownDigestsOfBytesAndOfTheSameBytesInAFile) {
  Temp_Folder dir;
  const fs::path file = dir.Path / "bytes.bin";
  for (const Vector& v : Vectors()) {
    SCOPED_TRACE(v.input.size());
    EXPECT_EQ(Sha256_Hex(v.input), v.digest);
    // The same file is written again for each input, and 55 bytes follow 112, so Write must leave
    // nothing of the longer content.
    Write(file, v.input);
    std::string error;
    const auto digest = Sha256_Of_File(file.string(), error);
    ASSERT_TRUE(digest) << error;
    EXPECT_EQ(*digest, v.digest);
  }
}

TEST(Sha256, FileReadInPiecesThatDoNotFallOnBlocks) {
  // 200003 bytes: three whole reads of 64 KiB and a short one, none of them a
  // multiple of the 64-byte block after the first, every byte value present.
  std::string bytes(200003, '\0');
  // i * 7 alone repeats every 256 bytes, which would make all the 64 KiB pieces equal; i / 251
  // shifts the pattern, so a piece read twice or out of order changes the digest.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  Temp_Folder dir;
  Write(dir.Path / "firmware.bin", bytes);
  std::string error;
  const auto digest = Sha256_Of_File((dir.Path / "firmware.bin").string(), error);
  ASSERT_TRUE(digest) << error;
  EXPECT_EQ(*digest, "cd1dcb79259b75230238e1b143d907dca40396fa0cc5edf3656e7aefe7785606");
  EXPECT_EQ(Sha256_Hex(bytes), *digest);
}

TEST(Sha256, FilesThatCannotBeHashedAreReported) {
  Temp_Folder dir;
  std::string error;
  EXPECT_FALSE(Sha256_Of_File((dir.Path / "missing.bin").string(), error));
  EXPECT_FALSE(error.empty());
  // Cleared so that the next text can only come from the second call.
  error.clear();
  EXPECT_FALSE(Sha256_Of_File(dir.Path.string(), error));
  EXPECT_EQ(error, "not a regular file");
}
