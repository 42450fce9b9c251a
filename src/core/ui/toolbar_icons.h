#pragma once
// Toolbar icons painted with vector commands on a 24-unit grid, so they stay crisp
// at any density and follow the theme's text colour.
#include <QColor>
#include <QIcon>
#include <QPen>
#include <QPixmap>
#include <QString>
#include <vector>

class QPainter;

namespace toolbar_icons {

inline constexpr const char* kDefaultIconColor = "#2c3e50";

// Draws one icon; the routine scales the painter by size / 24 itself.
using PaintRoutine = void (*)(QPainter& painter, qreal size, const QColor& color);
using IconBuilder = QIcon (*)(int size, const QString& color);

// Shared drawing primitives.
QPen _pen(const QColor& color, qreal width = 1.85);
QColor _soft(const QColor& color, int alpha = 38);
// 2*size square device pixels at device pixel ratio 2, transparent, antialiased.
QPixmap _pixmap(int size, PaintRoutine paint, const QColor& color);
QIcon _icon(int size, PaintRoutine paint, const QColor& color);

QIcon icon_open_case(int size = 24, const QString& color = kDefaultIconColor);
QIcon icon_client_id(int size = 24, const QString& color = kDefaultIconColor);
QIcon icon_signatures(int size = 24, const QString& color = kDefaultIconColor);
QIcon icon_ink_color(int size = 24, const QString& color = kDefaultIconColor);
QIcon icon_text(int size = 24, const QString& color = kDefaultIconColor);
QIcon icon_view(int size = 24, const QString& color = kDefaultIconColor);
QIcon icon_numbering(int size = 24, const QString& color = kDefaultIconColor);
QIcon icon_appendices(int size = 24, const QString& color = kDefaultIconColor);
QIcon icon_pages_panel(int size = 24, const QString& color = kDefaultIconColor);
QIcon icon_workspace(int size = 24, const QString& color = kDefaultIconColor);
QIcon icon_open_file(int size = 24, const QString& color = kDefaultIconColor);
QIcon icon_save(int size = 24, const QString& color = kDefaultIconColor);
QIcon icon_print(int size = 24, const QString& color = kDefaultIconColor);
QIcon icon_find(int size = 24, const QString& color = kDefaultIconColor);
QIcon icon_zoom_in(int size = 24, const QString& color = kDefaultIconColor);
QIcon icon_zoom_out(int size = 24, const QString& color = kDefaultIconColor);
QIcon icon_fit_page(int size = 24, const QString& color = kDefaultIconColor);

struct ToolbarIconEntry {
  QString key;
  IconBuilder build;
  // The painted drawing behind the builder (for signatures: the painted fallback).
  PaintRoutine paint;
};

// Icon key -> builder, in toolbar order.
extern const std::vector<ToolbarIconEntry> TOOLBAR_ICON_BUILDERS;

// The builder for a key, or null when the table has none.
IconBuilder find_toolbar_icon_builder(const QString& key);
// The icon for a key at a size and colour; an empty icon for an unknown key.
QIcon make_toolbar_icon(const QString& key, int size, const QString& color);

// Resource path of the optional signatures image.
inline constexpr const char* kSignatureIconResource = "assets/icons/signature_hand_glow.png";

}  // namespace toolbar_icons
