#pragma once
// Memory for the JPEG encoder, made ready while the scanner works. With optimised Huffman tables
// the encoder holds the whole page's coefficients (26 MB for an A4 colour page at 300 dpi), taken
// from the C heap when the page is saved. Fresh memory costs a fault per 4 KiB page, and on the
// virtual machines we measured the first touch of a page costs 1.5 to 10 us: 10 to 60 ms for
// that much, after the page has arrived. Touched beforehand, in the wait for the scanner, and
// kept in the heap, it is free when the encoder asks.

namespace vantrel::cli {

// Makes this process's heap keep what is given back to it (blocks of up to 32 MiB come from the
// heap, which is not trimmed below 96 MiB) and grows it by an A4 colour page's coefficients at
// 300 dpi, touched. Only for the command line: its process saves pages and ends.
void prepareEncoderMemory();

} // namespace vantrel::cli
