// Keeps this library buildable until its first class lands.
namespace { [[maybe_unused]] int placeholder = 0; }
