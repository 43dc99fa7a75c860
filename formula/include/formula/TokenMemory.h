// CTokenMemory: hands out the result buffers of one formula evaluation, in call order, and keeps
// them for the next evaluation. Not thread-safe: one thread at a time per object.
#pragma once
#include <map>
#include <string>
#include <vector>

class __attribute__((visibility("default"))) CTokenMemory {
 public:
  static constexpr int kMaxBuffers = 12000;

  CTokenMemory();
  // Copies every member; the buffers themselves are shared, not copied.
  CTokenMemory(const CTokenMemory& other);
  CTokenMemory& operator=(const CTokenMemory& other);
  virtual ~CTokenMemory();

  // A buffer of at least n + 1 floats (n < 0 counts as 0).
  // CalAll on: always a fresh pool buffer, not registered (the caller may FreeMemory it).
  // Otherwise, at the next index: a new buffer (filled with kNoValue) is registered there; or the
  // buffer already registered there is re-used with its contents, grown to n + 1 floats when
  // smaller (the added part holds kNoValue); keep false re-registers it at the index even when
  // it did not move. The index then advances. When 12,000 buffers are registered,
  // a fresh buffer is returned unregistered, the index stays, and "没有足够的空间!" is shown
  // once until the next successful registration.
  // Throws CMyException when the pool cannot supply the buffer (more than 4,000,000 floats, out
  // of memory).
  float* GetMemory(int n, bool keep);
  // When p is the buffer registered at the next index: grows it to at least n + 1 floats
  // (contents kept), advances the index and returns it. Otherwise nullptr. Throws as GetMemory.
  float* RellocMemory(float* p, int n);
  // Gives p back to the pool when p is not null and CanFree(p); release frees its storage.
  void FreeMemory(float* p, bool release);
  // True for null, with CalAll on, or when p is not the start of a registered buffer.
  bool CanFree(const float* p) const;
  // Index of the registered buffer starting at p, else -1.
  long GetAddressPos(const float* p) const;
  // Next index 0; every registered buffer goes back to the pool, released, and is forgotten.
  void Clear();
  // Fills every registered buffer over its whole capacity with kNoValue.
  void ResetData();

  // The engine rewinds the index between evaluations so buffers are re-used in call order.
  int NextIndex() const { return next_; }
  void SetNextIndex(int index);
  int BufferCount() const { return static_cast<int>(buffers_.size()); }
  bool MessageShown() const { return messageShown_; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }

 private:
  float* Register(float* p);

  int next_ = 0;
  bool messageShown_ = false;
  std::vector<float*> buffers_;
  std::string name_;
  std::map<const float*, int> address_;
};
