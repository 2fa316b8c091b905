/*
 * Random dense records are packed into blocks of up to eight vertices, run through the kernel
 * paths this machine offers, and compared with a plain loop over the same numbers. A
 * WorkingRecords is filled first, by assign or assign_dense, and then read by
 * evaluate_record_blocks or evaluate_working_records, which write six floats per vertex, position
 * then normal. Control vertex positions are passed at evaluation, so they can move after packing.
 * The remaining tests exercise WorkerPool alone: shares, chunks, lasting threads and sleep between
 * jobs.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "model/fine_vertex_evaluation.h"
#include "model/fine_vertex_kernel.h"
#include "model/two_scale_mesh.h"
#include "model/worker_pool.h"
#include "model/working_records.h"

namespace {

// Paths that kernel_path_available turns down are left out, so the tests loop over what this
// machine can run instead of calling a kernel it lacks.
std::vector<KernelPath> available_paths() {
  std::vector<KernelPath> paths;
  for (KernelPath p : {KernelPath::kPortable, KernelPath::kAvx2, KernelPath::kAvx512}) {
    if (kernel_path_available(p)) paths.push_back(p);
  }
  return paths;
}

float length(const Vec3f& v) { return std::sqrt(dot(v, v)); }

// Compares outputs vertex by vertex against the straightforward loop's, bit for bit: the
// kernels evaluate the same operations in the same order, unfused (-ffp-contract=off).
void expect_matches_reference(uint32_t n, const float* expected, const float* actual,
                              const std::string& what) {
  int failures = 0;
  // The limit is tested between vertices, so the six components of the vertex in hand are still
  // reported. Four mismatches followed by a vertex with six more give ten failures, and then the
  // loop stops.
  for (uint32_t j = 0; j < n && failures < 5; ++j) {
    for (int c = 0; c < 6; ++c) {
      const float e = expected[6 * j + c];
      const float a = actual[6 * j + c];
      // Comparing the copied bits tells 0.0 from -0.0, which are equal as floats, and lets a NaN
      // match a NaN of the same bits, which == would refuse.
      uint32_t e_bits = 0, a_bits = 0;
      std::memcpy(&e_bits, &e, sizeof e);
      std::memcpy(&a_bits, &a, sizeof a);
      if (a_bits != e_bits) {
        ADD_FAILURE() << what << ": vertex " << j << " component " << c << " is " << a
                      << " (bits 0x" << std::hex << a_bits << "), the straightforward loop gives "
                      << e << " (bits 0x" << e_bits << std::dec << ")";
        ++failures;
      }
    }
  }
}

// The records of the straightforward layout, read field by field from blocked records.
std::vector<float> dense_copy(const WorkingRecords& records) {
  const uint32_t floats = records.floats_per_record();
  std::vector<float> dense(size_t{records.vertex_count()} * floats);
  for (uint32_t j = 0; j < records.vertex_count(); ++j)
    for (uint32_t f = 0; f < floats; ++f) dense[size_t{j} * floats + f] = records.at(j, f);
  return dense;
}

// Dense records with well-conditioned random frames (foot_du near x, foot_dv near y), so
// that rounding stays within the bar; degenerate frames are the subject of their own test.
std::vector<float> random_dense_records(uint32_t n, uint32_t k, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> any(-1.0f, 1.0f);
  std::uniform_real_distribution<float> weight(-0.2f, 0.2f);
  const uint32_t floats = record_floats(k);
  std::vector<float> dense(size_t{n} * floats);
  for (uint32_t j = 0; j < n; ++j) {
    float* r = dense.data() + size_t{j} * floats;
    for (uint32_t f = 0; f < kFieldFootPt; ++f) r[f] = any(rng);
    for (uint32_t c = 0; c < 3; ++c) {
      r[kFieldFootPt + c] = 4.0f * any(rng);
      // The leading component lies between 2.5 and 3.5 and the other two within 0.5 of zero. The
      // cross product's z is then at least 2.5 * 2.5 - 0.5 * 0.5 = 6 before the weighted control
      // vertices are added.
      r[kFieldFootDu + c] = (c == 0 ? 3.0f : 0.0f) + 0.5f * any(rng);
      r[kFieldFootDv + c] = (c == 1 ? 3.0f : 0.0f) + 0.5f * any(rng);
    }
    for (uint32_t f = kFieldWeights; f < floats; ++f) r[f] = weight(rng);
  }
  return dense;
}

std::vector<Vec3f> random_cvs(uint32_t k, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> any(-2.0f, 2.0f);
  std::vector<Vec3f> cvs(k);
  for (Vec3f& v : cvs) v = {any(rng), any(rng), any(rng)};
  return cvs;
}

std::vector<float> reference_output(const std::vector<float>& dense, uint32_t n, uint32_t k,
                                    const std::vector<Vec3f>& cvs) {
  std::vector<float> out(size_t{n} * 6);
  evaluate_dense_records(dense.data(), n, k, cvs.data(), out.data());
  return out;
}

// Output storage with a chosen misalignment (in floats) from a 64-byte boundary, as a
// mapped buffer may have.
struct Output {
  // The 32 spare floats make room for the skip: at most 15 floats to reach the boundary, plus
  // misalign, which may therefore go up to 17. The NAN filling makes an output left unwritten fail
  // the comparison.
  explicit Output(uint32_t n, uint32_t misalign) : storage(size_t{n} * 6 + 32, NAN) {
    auto addr = reinterpret_cast<uintptr_t>(storage.data());
    // The outer % 64 gives 0 for an address already on the boundary, where the inner part gives
    // 64. An address 16 bytes past a boundary skips 48 bytes, which is 12 floats.
    const size_t skip = ((64 - addr % 64) % 64) / sizeof(float) + misalign;
    begin = storage.data() + skip;
  }
  std::vector<float> storage;
  float* begin;
};

TEST(WorkingRecords, BlockedLayoutHoldsTheDenseRecordsInTheSameBytes) {
  struct Case {
    uint32_t n, k;
  };
  for (const Case c : {Case{0, 3}, Case{1, 0}, Case{7, 2}, Case{8, 1}, Case{13, 12}, Case{24, 4}}) {
    const std::vector<float> dense = random_dense_records(c.n, c.k, 11 + c.n);
    WorkingRecords records;
    ASSERT_TRUE(records.assign_dense(dense.data(), c.n, c.k));
    // A record is 16 floats plus three weights per control vertex, and the partial last block is
    // not padded: 13 records with k 12 take 13 * 208 = 2704 bytes.
    EXPECT_EQ(records.byte_count(), size_t{64 + 12 * c.k} * c.n) << "n " << c.n << " k " << c.k;
    EXPECT_EQ(records.block_count(), (c.n + 7) / 8);
    const uint32_t floats = record_floats(c.k);
    for (uint32_t j = 0; j < c.n; ++j) {
      const uint32_t b = j / 8;
      const uint32_t width = records.block_width(b);
      // The last block is as wide as the vertices left over, and that width is its stride. For n
      // 13 block 1 holds 5 vertices, so field 2 of vertex 10 is at 2 * 5 + 10 % 8 = 12.
      EXPECT_EQ(width, std::min<uint32_t>(8, c.n - 8 * b));
      for (uint32_t f = 0; f < floats; ++f) {
        // Field f of vertex j sits at lane j % 8 of the field's run inside its block.
        const float stored = records.block(b)[f * width + j % 8];
        ASSERT_EQ(stored, dense[size_t{j} * floats + f]) << "vertex " << j << " field " << f;
        ASSERT_EQ(records.at(j, f), stored);
      }
    }
  }
}

TEST(FineVertexKernel, AgreesWithTheStraightforwardLoopForEveryKAndRaggedCounts) {
  // Counts 1 and 5 give a lone partial block, 8 a full one, and 9, 31 and 100 give full blocks
  // with 1, 7 and 4 vertices left over.
  const uint32_t counts[] = {1, 5, 8, 9, 31, 100};
  for (KernelPath path : available_paths()) {
    for (uint32_t k = 0; k <= 12; ++k) {
      for (uint32_t n : counts) {
        for (uint32_t misalign : {0u, 1u}) {
          const std::vector<float> dense = random_dense_records(n, k, 1000 * k + n);
          const std::vector<Vec3f> cvs = random_cvs(k, 7 + k);
          WorkingRecords records;
          ASSERT_TRUE(records.assign_dense(dense.data(), n, k));
          Output out(n, misalign);
          evaluate_record_blocks(path, records, cvs.data(), 0, records.block_count(), out.begin);
          const std::vector<float> expected = reference_output(dense, n, k, cvs);
          expect_matches_reference(n, expected.data(), out.begin,
                                   std::string(kernel_path_name(path)) + " k " + std::to_string(k) +
                                       " n " + std::to_string(n) + " misalign " +
                                       std::to_string(misalign));
        }
      }
    }
  }
}

TEST(FineVertexKernel, WritesOnlyTheBlocksAskedFor) {
  const uint32_t n = 45, k = 3;  // 6 blocks, the last of 5 vertices
  const std::vector<float> dense = random_dense_records(n, k, 5);
  const std::vector<Vec3f> cvs = random_cvs(k, 6);
  WorkingRecords records;
  ASSERT_TRUE(records.assign_dense(dense.data(), n, k));
  const std::vector<float> expected = reference_output(dense, n, k, cvs);
  for (KernelPath path : available_paths()) {
    for (uint32_t first : {0u, 2u, 5u}) {
      // With last equal to first the range is empty and nothing may be written. For first 5 the
      // other two choices both select just the partial block.
      for (uint32_t last : {first, first + 1, 6u}) {
        std::vector<float> out(size_t{n} * 6, -7.0f);
        evaluate_record_blocks(path, records, cvs.data(), first, last, out.data());
        for (uint32_t j = 0; j < n; ++j) {
          // Blocks [2, 3) are vertices 16 to 23. For last 6 the bound is 48, beyond n, and the
          // loop's own limit of 45 ends the range.
          const bool inside = j >= 8 * first && j < 8 * last;
          for (int c = 0; c < 6; ++c) {
            const float v = out[6 * j + c];
            if (inside) {
              ASSERT_NEAR(v, expected[6 * j + c], 1e-4f) << kernel_path_name(path) << " " << j;
            } else {
              ASSERT_EQ(v, -7.0f) << kernel_path_name(path) << " blocks [" << first << ", " << last
                                  << ") wrote vertex " << j;
            }
          }
        }
      }
    }
  }
}

// Frames with no plain float normal take the rule's fallback in every lane position of a
// block and in the partial last block: zero and parallel frames (n = 0, the vertex stays on
// its foot point), and frames whose squared cross product underflows or overflows a float
// (the rule recomputes those in double).
TEST(FineVertexKernel, DegenerateFramesFollowTheRuleInEveryLane) {
  struct Frame {
    const char* name;
    Vec3f du, dv;
  };
  // The tiny frame's cross product is 1e-24 long, and its square, 1e-48, is below the smallest
  // float and becomes 0. The huge one is 1e30 long, and 1e60 exceeds the largest float and becomes
  // infinity. The parallel pair cancels exactly, as in 2 * 6 - 3 * 4 = 0. The plain frame is the
  // control case.
  const Frame frames[] = {
      {"zero", {0, 0, 0}, {0, 0, 0}},           {"parallel", {1, 2, 3}, {2, 4, 6}},
      {"tiny", {1e-12f, 0, 0}, {0, 1e-12f, 0}}, {"huge", {1e15f, 0, 0}, {0, 1e15f, 0}},
      {"plain", {1, 0, 0}, {0, 1, 0}},
  };
  const uint32_t k = 1, n = 21;
  const std::vector<Vec3f> cvs = {{0.5f, -1.0f, 2.0f}};
  for (KernelPath path : available_paths()) {
    for (const Frame& fr : frames) {
      // These are vertex numbers, not lanes within a block: 0, 5 and 7 are in block 0, 12 is lane
      // 4 of block 1, and 17 and 20 are lanes 1 and 4 of the partial block.
      for (uint32_t lane : {0u, 5u, 7u, 12u, 17u, 20u}) {
        std::vector<float> dense = random_dense_records(n, k, 3 + lane);
        float* r = dense.data() + size_t{lane} * record_floats(k);
        const float du[3] = {fr.du.x, fr.du.y, fr.du.z};
        const float dv[3] = {fr.dv.x, fr.dv.y, fr.dv.z};
        for (int c = 0; c < 3; ++c) {
          r[kFieldFootDu + c] = du[c];
          r[kFieldFootDv + c] = dv[c];
        }
        r[kFieldWeights + 0] = 0.25f;  // moves foot_pt with the control vertex, not the frame
        r[kFieldWeights + 1] = 0.0f;
        r[kFieldWeights + 2] = 0.0f;
        WorkingRecords records;
        ASSERT_TRUE(records.assign_dense(dense.data(), n, k));
        std::vector<float> out(size_t{n} * 6);
        evaluate_record_blocks(path, records, cvs.data(), 0, records.block_count(), out.data());

        const Vec3f foot_pt =
            Vec3f{r[kFieldFootPt], r[kFieldFootPt + 1], r[kFieldFootPt + 2]} + 0.25f * cvs[0];
        const EvaluatedVertex e = evaluate_fine_vertex(r[kFieldDisplacement], {r[1], r[2], r[3]},
                                                       {r[4], r[5], r[6]}, foot_pt, fr.du, fr.dv);
        const float expect[6] = {e.position.x, e.position.y, e.position.z,
                                 e.normal.x,   e.normal.y,   e.normal.z};
        // The hand-made foot point sums in another order than the records: a rounding bar.
        constexpr float kRoundingBar = 64 * FLT_EPSILON;
        const float scale = 1.0f + length(foot_pt) + std::fabs(e.normal.x) + std::fabs(e.normal.y) +
                            std::fabs(e.normal.z);
        for (int c = 0; c < 6; ++c) {
          const float got = out[6 * lane + c];
          ASSERT_TRUE(std::isfinite(got)) << kernel_path_name(path) << " " << fr.name;
          EXPECT_NEAR(got, expect[c], kRoundingBar * scale)
              << kernel_path_name(path) << " " << fr.name << " frame in lane " << lane
              << " component " << c;
        }
        if (std::string(fr.name) == "zero" || std::string(fr.name) == "parallel") {
          for (int c = 0; c < 3; ++c) {
            // Equality can be exact because the displacement has no normal to act along, and the
            // control vertex's contributions 0.125, -0.25 and 0.5 are exact in float.
            EXPECT_EQ(out[6 * lane + c], (&foot_pt.x)[c]) << fr.name << ": stays on the foot point";
          }
        }
        // The neighbours of a degenerate lane keep the plain path's result.
        const std::vector<float> expected = reference_output(dense, n, k, cvs);
        expect_matches_reference(n, expected.data(), out.data(),
                                 std::string(kernel_path_name(path)) + " " + fr.name);
      }
    }
  }
}

// A whole model through precompute_foot_frames: every k from 0 to 12 modified control
// vertices, vertices without coefficients (no frame) and with repeated control vertices,
// evaluated by the fast kernel against the full rule at the moved positions.
TEST(FineVertexKernel, ModelThroughPrecomputationMatchesTheFullRule) {
  const uint32_t n_cv = 16, n_fsv = 37;
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> any(-1.0f, 1.0f);
  std::uniform_int_distribution<int> pick(0, n_cv - 1);
  TwoScaleMesh mesh;
  for (uint32_t i = 0; i < n_cv; ++i) {
    mesh.control_vertices.push_back(
        {float(i % 4) + 0.1f * any(rng), float(i / 4) + 0.1f * any(rng), 0.3f * any(rng)});
  }
  for (uint32_t j = 0; j < n_fsv; ++j) {
    FineScaleVertex v;
    v.displacement = 0.2f * any(rng);
    v.tangent_u = {any(rng), 1.0f, 0.0f};
    v.tangent_v = {any(rng), 0.0f, 1.0f};
    // Vertices 4, 13, 22 and 31 are left empty, which puts them in lanes 4, 5, 6 and 7 of the
    // first four blocks.
    if (j % 9 != 4) {  // every ninth vertex from the fifth has no coefficient at all
      for (int c = 0; c < 6; ++c) {
        const int cv = c == 5 ? v.coefficients[0].cv : pick(rng);  // one repeat
        v.coefficients.push_back({cv, 0.3f + 0.1f * any(rng), any(rng), any(rng)});
      }
    }
    mesh.fine_vertices.push_back(v);
  }
  for (KernelPath path : available_paths()) {
    for (uint32_t k = 0; k <= 12; ++k) {
      mesh.modified.assign(n_cv, false);
      // The step 5 shares no factor with 16, so the indices 3, 8, 13, 2, 7 and so on do not repeat
      // for k up to 12, and exactly k flags are set, as the count check below needs.
      for (uint32_t i = 0; i < k; ++i) mesh.modified[(5 * i + 3) % n_cv] = true;
      std::vector<Vec3f> pt(n_fsv), du(n_fsv), dv(n_fsv);
      std::vector<std::vector<Vec3f>> cv_coeff;
      ASSERT_EQ(mesh.precompute_foot_frames(pt.data(), du.data(), dv.data(), cv_coeff), int(k));
      std::vector<uint32_t> modified_cvs;
      for (uint32_t i = 0; i < n_cv; ++i) {
        // A filled entry marks a modified control vertex. The list ascends by index, and cvs is
        // later filled by walking the same list, so the weights packed in a record meet the
        // positions they belong to.
        if (!cv_coeff[i].empty()) modified_cvs.push_back(i);
      }
      WorkingRecords records;
      ASSERT_TRUE(records.assign(mesh, pt.data(), du.data(), dv.data(), cv_coeff, modified_cvs));
      ASSERT_EQ(records.byte_count(), size_t{n_fsv} * record_floats(k) * sizeof(float));
      // Reading the blocks back gives the plain loop the same stored numbers, which tests the
      // kernel; the comparison with the full rule below tests the stored numbers themselves.
      const std::vector<float> dense = dense_copy(records);

      // Move the modified control vertices, as the animation does between frames.
      TwoScaleMesh moved = mesh;
      std::vector<Vec3f> cvs;
      for (uint32_t m : modified_cvs) {
        // The move is made in a copy, so the next k starts from the unmoved mesh. The records stay
        // as packed; the new positions reach the kernel through cvs.
        moved.control_vertices[m] += Vec3f{0.3f, -0.2f, 0.5f};
        cvs.push_back(moved.control_vertices[m]);
      }
      std::vector<float> out(size_t{n_fsv} * 6);
      evaluate_working_records(records, cvs.data(), out.data(), nullptr, path);
      const std::vector<float> expected = reference_output(dense, n_fsv, k, cvs);
      expect_matches_reference(n_fsv, expected.data(), out.data(),
                               std::string(kernel_path_name(path)) + " k " + std::to_string(k));
      for (uint32_t j = 0; j < n_fsv; ++j) {
        const EvaluatedVertex e = evaluate_fine_vertex(moved, moved.fine_vertices[j]);
        const float want[6] = {e.position.x, e.position.y, e.position.z,
                               e.normal.x,   e.normal.y,   e.normal.z};
        for (int c = 0; c < 6; ++c) {
          // The split sums round differently from the full sums: a looser, still tight bar.
          EXPECT_NEAR(out[6 * j + c], want[c], 1e-4f * (1.0f + std::fabs(want[c])))
              << kernel_path_name(path) << " k " << k << " vertex " << j << " component " << c;
        }
      }
    }
  }
}

TEST(FineVertexKernel, ThreadedEvaluationEqualsOneThread) {
  const uint32_t k = 4;
  // The sizes make 1, 5, 126 and 769 blocks, so the smallest ones have fewer blocks than the
  // 8-thread pool has threads.
  for (uint32_t n : {3u, 40u, 1001u, 3 * 2048u + 5}) {  // the last: several claims of blocks
    const std::vector<float> dense = random_dense_records(n, k, n);
    const std::vector<Vec3f> cvs = random_cvs(k, 9);
    WorkingRecords records;
    ASSERT_TRUE(records.assign_dense(dense.data(), n, k));
    std::vector<float> one(size_t{n} * 6);
    evaluate_working_records(records, cvs.data(), one.data(), nullptr);
    for (unsigned threads : {2u, 3u, 8u, 0u}) {
      WorkerPool pool(threads);
      for (int frame = 0; frame < 3; ++frame) {
        // Refilled for each frame, so a block skipped on the second or third use of the same pool
        // leaves NANs behind and fails the memcmp.
        std::vector<float> many(size_t{n} * 6, NAN);
        evaluate_working_records(records, cvs.data(), many.data(), &pool);
        ASSERT_EQ(0, std::memcmp(one.data(), many.data(), one.size() * sizeof(float)))
            << "n " << n << " threads " << pool.thread_count() << " frame " << frame;
      }
    }
  }
}

TEST(WorkerPool, RunsEveryShareOnceOnThreadsThatOutliveTheJob) {
  for (unsigned threads : {1u, 2u, 5u}) {
    WorkerPool pool(threads);
    ASSERT_EQ(pool.thread_count(), threads);
    std::set<std::thread::id> first_ids;
    for (int job = 0; job < 50; ++job) {
      // Plain ints are enough: a share touches its own element of runs and ids, so no two shares
      // write the same one, and the caller reads them after run has returned.
      std::vector<int> runs(threads, 0);
      std::vector<std::thread::id> ids(threads);
      pool.run([&](unsigned share, unsigned shares) {
        ASSERT_EQ(shares, threads);
        ++runs[share];
        ids[share] = std::this_thread::get_id();
      });
      for (unsigned s = 0; s < threads; ++s) ASSERT_EQ(runs[s], 1) << "share " << s;
      EXPECT_EQ(ids[0], std::this_thread::get_id()) << "share 0 runs on the caller";
      const std::set<std::thread::id> distinct(ids.begin(), ids.end());
      EXPECT_EQ(distinct.size(), threads);
      if (job == 0) first_ids = distinct;
      // Sets are compared, not positions, so workers may trade shares between jobs as long as the
      // same threads do the work. Job 0 compares with itself.
      EXPECT_EQ(distinct, first_ids) << "job " << job << " ran on new threads";
    }
  }
  EXPECT_EQ(WorkerPool(0).thread_count(), std::max(1u, std::thread::hardware_concurrency()));
}

double process_cpu_seconds() {
  timespec t{};
  // This clock adds up the processor time of the process's threads, so it sees the workers while
  // the calling thread sleeps.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Between jobs the workers sleep: four threads that spun would burn about 1.2 s of processor
// time in these 0.3 s.
TEST(WorkerPool, IdleWorkersTakeNoProcessorTime) {
  WorkerPool pool(5);
  pool.run([](unsigned, unsigned) {});
  const double before = process_cpu_seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double used = process_cpu_seconds() - before;
  // A single spinning worker would use about 0.3 s, six times the limit, so one that stays awake
  // is enough to fail.
  EXPECT_LT(used, 0.05) << "idle workers used " << used << " s of processor time";
}

TEST(WorkerPool, ChunksCoverEveryItemOnce) {
  struct Case {
    unsigned threads;
    uint64_t count, chunk;
  };
  // The cases cover one thread, no items, fewer items than a chunk, and an uneven split: 1000
  // items in chunks of 7 fill 142 chunks and leave 6. 4096 by 256 divides evenly, and chunk 1
  // gives single items.
  for (const Case c : {Case{1, 10, 3}, Case{4, 0, 5}, Case{4, 3, 5}, Case{4, 1000, 7},
                       Case{7, 4096, 256}, Case{3, 5, 1}}) {
    WorkerPool pool(c.threads);
    std::vector<std::atomic<int>> visits(c.count);
    std::atomic<int> bad_ranges{0};
    pool.run_chunks(c.count, c.chunk, [&](uint64_t first, uint64_t last) {
      // Bad ranges are counted here and checked on the caller after the job. With count 0 no range
      // can pass this test, so being called at all is counted.
      if (!(first < last && last <= c.count && last - first <= c.chunk)) ++bad_ranges;
      for (uint64_t i = first; i < last && i < c.count; ++i) ++visits[i];
    });
    EXPECT_EQ(bad_ranges, 0) << c.threads << " threads, " << c.count << " items";
    for (uint64_t i = 0; i < c.count; ++i) {
      ASSERT_EQ(visits[i], 1) << "item " << i << " of " << c.count << ", chunk " << c.chunk;
    }
  }
}

TEST(WorkerPool, SharesSplitTheItemsWithoutGapOrOverlap) {
  for (uint64_t count : {0ull, 1ull, 7ull, 131072ull}) {
    for (unsigned shares : {1u, 3u, 15u}) {
      uint64_t covered = 0;
      for (unsigned s = 0; s < shares; ++s) {
        const uint64_t b = share_begin(count, s, shares), e = share_begin(count, s + 1, shares);
        ASSERT_EQ(b, covered);
        // The difference is unsigned, so an end before its beginning wraps to a huge value and
        // fails too. For 131072 items in 15 shares the limit is 8738 + 1.
        ASSERT_LE(e - b, count / shares + 1);
        covered = e;
      }
      EXPECT_EQ(covered, count);
    }
  }
}

}  // namespace
