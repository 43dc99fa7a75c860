// The codec lives in this folder; this unit keeps the library non-empty while it grows.
namespace kx::wire { void ProtocolLibraryAnchor() {} }
