// A failed allocation ends the process at once with one line, instead of unwinding through
// code that cannot recover from it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Reports through snprintf into a stack buffer and a raw write, so reporting needs nothing from
// the heap that just failed; abort then ends the process without running destructors or exit
// handlers.
[[noreturn]] void allocation_failed(std::size_t size) {
  char line[80];
  const int length =
      std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n", size);
  // The "(void)!" discards write's result; a negative length from snprintf skips the report, and
  // abort still follows.
  if (length > 0) (void)!write(STDERR_FILENO, line, static_cast<std::size_t>(length));
  std::abort();
}

void* allocate(std::size_t size) {
  // malloc(0) may return null, which would look like a failure; asking for one byte keeps null
  // meaning only "out of memory".
  if (size == 0) size = 1;
  void* memory = std::malloc(size);
  if (!memory) allocation_failed(size);
  return memory;
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc takes a size that is a multiple of the alignment: at alignment 16, 10 bytes
  // round to 16 and 40 to 48, while 0 rounds to 0 and becomes one alignment unit.
  std::size_t rounded = (size + align - 1) / align * align;
  if (rounded == 0) rounded = align;
  void* memory = std::aligned_alloc(align, rounded);
  if (!memory) allocation_failed(size);
  return memory;
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
// Every form below frees with free, which releases memory from both malloc and aligned_alloc; the
// size and alignment arguments are ignored.
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
  std::free(memory);
}
