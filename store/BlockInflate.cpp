/*
 * Inflates one zlib block into a buffer sized to the output cap, then trims it to what inflate
 * produced; an init failure leaves out empty.
 */
#include "store/BlockInflate.h"

#include <zlib.h>

void InflateBlock(const uint8_t* bytes, uint32_t length, std::vector<uint8_t>& out, uint32_t maxOutput)
{
    out.resize(maxOutput);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        out.clear();
        return;
    }
    stream.next_in = const_cast<Bytef*>(bytes);
    stream.avail_in = length;
    stream.next_out = out.data();
    stream.avail_out = maxOutput;
    inflate(&stream, Z_FINISH);
    out.resize(maxOutput - stream.avail_out);
    inflateEnd(&stream);
}
