#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <new>

namespace {

TEST(AllocationFailure, EndsTheProcessWithTheSizeThatFailed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer answers a failed allocation with its own report";
#endif
  // Far beyond any address space, yet below the limit where the size computation itself fails.
  constexpr std::size_t size = std::numeric_limits<std::size_t>::max() / 4;
  EXPECT_DEATH(
      {
        void* memory = ::operator new(size);
        ::operator delete(memory);
      },
      "^memory allocation of 4611686018427387903 bytes failed\n$");
}

}  // namespace
