#pragma once
// Building an index leaves its scratch memory (the unpacked word list, the entries waiting to be
// grouped) freed but still held by the building thread's heap; this hands it back to the system.
namespace mobile {
void releaseFreeMemory();
}
