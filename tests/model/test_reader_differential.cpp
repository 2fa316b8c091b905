// Thousands of randomly damaged model files: the reader (whole and split into stretches)
// and the fscanf reader agree on every one, on success or failure and on every value bit
// for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "model/model_text_reader.h"
#include "model/two_scale_mesh.h"
#include "tests/model/fscanf_reference_reader.h"
#include "tests/model/reader_test_files.h"

namespace {

// Valid files to start from, each with a different mix of the format's features.
std::vector<std::string> seed_files() {
  const std::string example = kThreeVertexModel;
  return {
      example,
      "3 3\n0 0 0\n1.5e0 -0 +0\n0x1p-1 1 .25\n3 0 1 2\n0\n2 1 2\n"
      "4 2\n"
      "-0.125 a(0 1 0) b(0 0 1) 2 (0 1 -1 -1) (1 0 1 0)\n"
      "1e-2 (0 1 0 )(0 0 1) 0\n"
      "5E-1\t(0 1e0 0) (0 0 1)\n3 (0 0 -1 -1 ) (1 1 1 0) (2 0 0 1)\n"
      "+0.5 (0 1 0) (0 0 1) 1 (2 1 0 1)\n"
      "0 1 2 2 3\n1\n",
      "2 0 1 2 3 4 5 6\n2 1\n"
      "0 (1 2 3) (4 5 6) 2 (0 0.5 0.25 0.125) (1 0.5 0.75 0.875)\n"
      "1 (1 2 3) (4 5 6) 1 (1 1 1 1)\n"
      "0 1 1\ntrailing (text)\n",
  };
}

std::string mutate(std::string text, std::mt19937& rng) {
  static const std::string kChars = "()+-e.0123456789 \n\txpEX";
  static const std::vector<std::string> kWords = {"nan", "inf", "0x", "e+", "1e39", "-", "(", ")"};
  const int edits = 1 + int(rng() % 3);
  for (int k = 0; k < edits && !text.empty(); ++k) {
    const size_t at = rng() % text.size();
    const char ch = kChars[rng() % kChars.size()];
    switch (rng() % 5) {
      case 0:
        text.erase(at, 1);
        break;
      case 1:
        text.insert(at, 1, text[at]);
        break;
      case 2:
        text[at] = ch;
        break;
      case 3:
        text.insert(at, 1, ch);
        break;
      default:
        text.insert(at, kWords[rng() % kWords.size()]);
        break;
    }
  }
  return text;
}

TEST(ReaderDifferential, DamagedFilesReadAsWithFscanf) {
  const std::vector<std::string> seeds = seed_files();
  // The seeds themselves load.
  for (size_t s = 0; s < seeds.size(); ++s) {
    const std::string path = write_model_file("seed.tsm", seeds[s]);
    TwoScaleMesh reference;
    std::string reason;
    ASSERT_TRUE(read_with_fscanf(path.c_str(), reference, reason))
        << "seed " << s << ": " << reason;
  }

  std::mt19937 rng(20240611);
  const int kFiles = 6000;
  int loaded = 0, failed = 0;
  for (int i = 0; i < kFiles; ++i) {
    std::string text = mutate(seeds[size_t(i) % seeds.size()], rng);
    // fmemopen reads the bytes as they are; text keeps a spare byte so that it is never empty.
    text.reserve(text.size() + 1);
    FILE* stream = fmemopen(text.data(), std::max<size_t>(text.size(), 1), "r");
    ASSERT_NE(stream, nullptr);
    TwoScaleMesh reference;
    std::string reason;
    const bool reference_loaded =
        !text.empty() &&
        read_with_fscanf(stream, static_cast<long long>(text.size()), reference, reason);
    std::fclose(stream);

    // The reader on one thread, and (every third file, threads being costly to start)
    // split into stretches as small as one byte.
    TwoScaleMesh mesh, split;
    testing::internal::CaptureStderr();
    const bool mesh_loaded = read_model_text("damaged", text.data(), text.data() + text.size(), 1,
                                             model_text::kDefaultMinChunkBytes, mesh);
    const std::string messages = testing::internal::GetCapturedStderr();
    bool split_loaded = mesh_loaded;
    std::string split_messages = messages;
    if (i % 3 == 0) {
      testing::internal::CaptureStderr();
      split_loaded =
          read_model_text("damaged", text.data(), text.data() + text.size(), 3, 1, split);
      split_messages = testing::internal::GetCapturedStderr();
    } else if (mesh_loaded) {
      split = mesh;
    }

    ASSERT_EQ(mesh_loaded, reference_loaded)
        << "file " << i << " (fscanf: " << (reference_loaded ? "loads" : reason)
        << "; reader: " << (mesh_loaded ? "loads" : messages) << "):\n"
        << text;
    ASSERT_EQ(split_loaded, mesh_loaded) << "file " << i << ":\n" << text;
    ASSERT_EQ(split_messages, messages) << "file " << i << ":\n" << text;
    if (mesh_loaded) {
      ASSERT_EQ(model_difference(mesh, reference), "") << "file " << i << ":\n" << text;
      ASSERT_EQ(model_difference(split, mesh), "") << "file " << i << ":\n" << text;
      ++loaded;
    } else {
      // One message line naming the file.
      ASSERT_EQ(messages.rfind("damaged:", 0), 0u) << messages;
      ASSERT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
      ++failed;
    }
  }
  // Both verdicts are well represented, or the comparison would prove little.
  EXPECT_GT(loaded, kFiles / 10);
  EXPECT_GT(failed, kFiles / 10);
  RecordProperty("loaded", loaded);
  RecordProperty("failed", failed);
}

}  // namespace
