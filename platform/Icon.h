// Icons from the embedded resources, and painting them.
#pragma once

#include <QIcon>

class CIcon {
public:
    CIcon() = default;
    explicit CIcon(QIcon icon) : m_icon(std::move(icon)) {}
    bool IsNull() const { return m_icon.isNull(); }
    const QIcon& Get() const { return m_icon; }

private:
    QIcon m_icon;
};

namespace quellix {

// Icon resource `id`, at each size rendered from the artwork at build time; null
// when absent.
CIcon LoadIconResource(int id);

}  // namespace quellix

inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;

// The size of a large icon, in logical pixels (metrics SM_CXICON, SM_CYICON).
int GetSystemMetrics(int index);
