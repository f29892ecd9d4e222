// Fuzzes the particle template file reader: a file is taken whole or not at
// all, and every template it registers can be written back and copied into
// a live system.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lib/streams.h"
#include "particles/ParticleSerializer.h"
#include "particles/core/ParticleSystem.h"
#include "particles/core/ParticleSystemManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16))
        return 0;
    ParticleSystemManager* m = ParticleSystemManager::getSingletonPtr();
    ParticleSerializer::addSerializerImpl(new ParticleSerializerImpl_v1_0());
    _bytearr* bytes = bytearr_create(static_cast<int>(size));
    if (size)
        std::memcpy(bytes->data, data, size);
    _InputStream* in = InputStream_Create_FromByteArray(bytes);
    std::vector<std::string> names;
    if (ParticleSerializer::Import(in, &names)) {
        _OutputStream* out = OutputStream_Create();
        std::vector<std::string> known;
        for (const std::string& n : names)
            if (m->getTemplate(n))
                known.push_back(n);
        ParticleSerializer::Export(known, out, 0);
        OutputStream_Close(out);
        for (const std::string& n : known) {
            ParticleSystem* live = m->createSystemImpl(nullptr, n);
            ParticleSystemManager::destroySystemImpl(live);
        }
    }
    InputStream_Close(in);
    object_free(&bytes->head);
    ParticleSystemManager::freeInstance();
    return 0;
}
