// The rectangle that fills the viewport, drawn with the fixed-function pipeline.
#pragma once

#include <cstdint>
#include <memory>

// Texture coordinate, then position (already in clip space).
struct QuadVertex {
    float u = 0, v = 0;
    float x = 0, y = 0, z = 0;
};

class CQuad {
public:
    // Four zeroed vertices, replacing any earlier ones; false when out of memory.
    bool Create();
    // One GL_QUADS primitive. Each vertex's texture coordinate is issued after
    // its position, so a vertex takes the coordinate current before it: the
    // previous record's (and the first, the last one of the frame before).
    void Draw() const;

    std::int32_t Count() const { return m_nCount; }
    QuadVertex* Vertices() { return m_pVertices.get(); }

private:
    std::int32_t m_nCount = 0;
    std::unique_ptr<QuadVertex[]> m_pVertices;
};
