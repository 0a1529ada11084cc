// model-bytes FILE...: parses each file in process with a counting allocator
// and prints what the parse allocated: the number of allocations, the peak of
// live heap bytes during the parse, and the bytes the parsed model still holds
// afterwards, per claim, service line, adjustment and provider adjustment.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "parser/ERAParser.h"

namespace {

// Plain counters: this program has one thread.
std::size_t allocations = 0;
std::size_t liveBytes = 0;
std::size_t peakBytes = 0;

// Each block carries its size in front, so delete knows what it returns.
constexpr std::size_t header = alignof(std::max_align_t);

void* allocate(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + header));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  ++allocations;
  liveBytes += size;
  if (liveBytes > peakBytes) peakBytes = liveBytes;
  return block + header;
}

void release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(pointer) - header;
  liveBytes -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }
// The model's lists take aligned blocks; no alignment they ask for exceeds the header's.
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (static_cast<std::size_t>(alignment) > header) throw std::bad_alloc();
  return allocate(size);
}
void operator delete(void* pointer, std::align_val_t) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { release(pointer); }

namespace {

double perRecord(std::size_t bytes, std::size_t records) {
  return records == 0 ? 0.0 : static_cast<double>(bytes) / static_cast<double>(records);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: model-bytes FILE...\n");
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::string text;
    {
      std::ifstream in(argv[i], std::ios::binary);
      std::ostringstream buffer;
      buffer << in.rdbuf();
      text = std::move(buffer).str();
      if (!in) {
        std::fprintf(stderr, "model-bytes: cannot read %s\n", argv[i]);
        status = 1;
        continue;
      }
    }
    const std::size_t allocationsBefore = allocations;
    const std::size_t liveBefore = liveBytes;
    peakBytes = liveBytes;
    const auto start = std::chrono::steady_clock::now();
    ERAParser::Result result = ERAParser::parse(text);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    const std::size_t parseAllocations = allocations - allocationsBefore;
    const std::size_t peak = peakBytes - liveBefore;
    const std::size_t model = liveBytes - liveBefore;
    const auto* remittances = std::get_if<Remittances>(&result);
    if (remittances == nullptr) {
      std::fprintf(stderr, "model-bytes: %s does not parse\n", argv[i]);
      status = 1;
      continue;
    }
    std::size_t claims = 0, services = 0, adjustments = 0, provider = 0, parties = 0;
    for (const Remittance& r : *remittances) {
      parties += r.parties().size();
      claims += r.claims.size();
      provider += r.providerAdjustments.size();
      for (const Claim& c : r.claims) {
        adjustments += c.adjustments.size();
        services += c.services.size();
        for (const Service& s : c.services) adjustments += s.adjustments.size();
      }
    }
    const double mib = 1024.0 * 1024.0;
    std::printf("%s: %zu bytes; parse %.0f ms, %zu allocations (%.1f per KiB of text)\n", argv[i], text.size(),
                elapsed.count(), parseAllocations, perRecord(parseAllocations * 1024, text.size()));
    // Room a list took for the rest of the text counts here, though pages of
    // it never written are never resident.
    std::printf("  heap: peak %.1f MiB during the parse, %.1f MiB held by the model (%.2f x the text)\n",
                static_cast<double>(peak) / mib, static_cast<double>(model) / mib,
                perRecord(model, text.size()));
    std::printf("  %zu remittances, %zu parties, %zu claims, %zu service lines, %zu adjustments, "
                "%zu provider adjustments\n",
                remittances->size(), parties, claims, services, adjustments, provider);
    std::printf("  model bytes per record: %.0f per remittance, %.0f per party, %.0f per claim, %.0f per service "
                "line, %.0f per adjustment, %.0f per provider adjustment (each is the whole model over that count)\n",
                perRecord(model, remittances->size()), perRecord(model, parties), perRecord(model, claims),
                perRecord(model, services), perRecord(model, adjustments), perRecord(model, provider));
    std::printf("  sizeof: Remittance %zu, Party %zu, Claim %zu, Service %zu, Adjustment %zu, ProviderAdjustment %zu, "
                "Decimal %zu, std::string %zu\n",
                sizeof(Remittance), sizeof(Party), sizeof(Claim), sizeof(Service), sizeof(Adjustment),
                sizeof(ProviderAdjustment), sizeof(Decimal), sizeof(std::string));
  }
  return status;
}
