/*
 * Holds four vertices for the caller to fill in, then replays them in immediate mode, which needs
 * a current GL context.
 */
#include "render/CQuad.h"

#include "render/GL.h"
#include "seams/Allocation.h"

bool CQuad::Create() {
    m_pVertices.reset();
    m_nCount = 4;
    m_pVertices = quellix::TryAllocateArray<QuadVertex>(static_cast<std::size_t>(m_nCount));
    if (!m_pVertices) {
        // A count of zero keeps Draw from indexing the missing array.
        m_nCount = 0;
        return false;
    }
    for (std::int32_t i = 0; i < m_nCount; ++i)
        m_pVertices[static_cast<std::size_t>(i)] = QuadVertex{};
    return true;
}

void CQuad::Draw() const {
    glBegin(GL_QUADS);
    for (std::int32_t i = 0; i < m_nCount; ++i) {
        const QuadVertex& vertex = m_pVertices[static_cast<std::size_t>(i)];
        glVertex3f(vertex.x, vertex.y, vertex.z);
        glTexCoord2f(vertex.u, vertex.v);
    }
    glEnd();
}
