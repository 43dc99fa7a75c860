/*
 * CTokenMemory hands out float buffers from the shared CFloatPool by position: each GetMemory or
 * RellocMemory call takes the buffer at next_ and advances it. A re-evaluation that resets the
 * index with SetNextIndex and repeats the same calls therefore gets the same buffers back, with
 * their contents. address_ maps every registered buffer to its position, and CanFree refuses
 * registered ones, so FreeMemory returns only unregistered buffers to the pool. While CalAll()
 * holds, buffers are taken without registering; Clear gives all registered buffers back and
 * ResetData only blanks them.
 */
#include "formula/TokenMemory.h"

#include <algorithm>

#include "formula/FloatPool.h"
#include "formula/FormulaSettings.h"
#include "formula/FormulaTexts.h"
#include "formula/MessageSink.h"
#include "formula/Series.h"

using formula::CFloatPool;

CTokenMemory::CTokenMemory() = default;
CTokenMemory::CTokenMemory(const CTokenMemory& other) = default;
CTokenMemory& CTokenMemory::operator=(const CTokenMemory& other) = default;
CTokenMemory::~CTokenMemory() = default;

// Clamped to 0..size, so an index past the list means the next GetMemory registers a new buffer.
void CTokenMemory::SetNextIndex(int index) { next_ = std::clamp(index, 0, static_cast<int>(buffers_.size())); }

float* CTokenMemory::Register(float* p) {
  // At kMaxBuffers the message is shown once; messageShown_ is cleared again by the next
  // registration that succeeds.
  if (static_cast<int>(buffers_.size()) >= kMaxBuffers) {
    // Handed out unregistered: the caller still gets a buffer, the index does not move.
    if (!messageShown_) {
      messageShown_ = true;
      formula::ShowMessage(formula::text::kNoSpace, formula::text::kErrorCaption, formula::MessageIcon::Error);
    }
    return p;
  }
  messageShown_ = false;
  buffers_.push_back(p);
  address_[p] = next_;
  ++next_;
  return p;
}

float* CTokenMemory::GetMemory(int n, bool keep) {
  // One float more than asked, and negative n counts as 0: n = 100 takes 101 floats, n = -5 takes
  // 1.
  const int64_t floats = static_cast<int64_t>(std::max(n, 0)) + 1;
  CFloatPool& pool = CFloatPool::Instance();
  // Unregistered, so CanFree will let the caller free it.
  if (formula::CalAll()) return pool.Take(floats);
  // next_ equals the list size here, so the new buffer's position in address_ matches its place in
  // buffers_.
  if (next_ >= static_cast<int>(buffers_.size())) return Register(pool.Take(floats));

  float* p = buffers_[static_cast<size_t>(next_)];
  // Either way the contents stay: an engine that recomputes only its newest bars relies on the
  // older results still being there, also after the buffer has grown (the new part is kNoValue).
  if (!keep || pool.Capacity(p) < floats) {
    float* q = pool.Grow(p, floats);
    address_.erase(p);
    buffers_[static_cast<size_t>(next_)] = q;
    address_[q] = next_;
    p = q;
  }
  ++next_;
  return p;
}

float* CTokenMemory::RellocMemory(float* p, int n) {
  // Only the buffer expected at next_ is accepted; otherwise nullptr is returned and the index
  // stays.
  if (!p || next_ >= static_cast<int>(buffers_.size()) || buffers_[static_cast<size_t>(next_)] != p) return nullptr;
  float* q = CFloatPool::Instance().Grow(p, static_cast<int64_t>(std::max(n, 0)) + 1);
  address_.erase(p);
  buffers_[static_cast<size_t>(next_)] = q;
  address_[q] = next_;
  ++next_;
  return q;
}

bool CTokenMemory::CanFree(const float* p) const {
  if (!p || formula::CalAll()) return true;
  return address_.find(p) == address_.end();
}

void CTokenMemory::FreeMemory(float* p, bool release) {
  if (p && CanFree(p)) CFloatPool::Instance().GiveBack(p, release);
}

// -1 for a buffer that is not registered.
long CTokenMemory::GetAddressPos(const float* p) const {
  auto it = address_.find(p);
  return it == address_.end() ? -1 : it->second;
}

void CTokenMemory::Clear() {
  next_ = 0;
  address_.clear();
  CFloatPool& pool = CFloatPool::Instance();
  for (float* p : buffers_) pool.GiveBack(p, true);
  buffers_.clear();
}

void CTokenMemory::ResetData() {
  CFloatPool& pool = CFloatPool::Instance();
  // The whole capacity is blanked, not just the length last asked for; the buffers stay
  // registered.
  for (float* p : buffers_) std::fill(p, p + pool.Capacity(p), formula::kNoValue);
}
