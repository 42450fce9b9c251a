#pragma once
// The page number dialog: position, number format, first number and font size.
// It has its own small palette (DesignTokens) in a light and a dark variant,
// chosen from the application palette when it opens.
#include <QComboBox>
#include <QDialog>
#include <QMap>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <functional>
#include <optional>

namespace page_number_dialog {

struct DesignTokens {
  static constexpr const char* PRIMARY = "#2563EB";
  static constexpr const char* PRIMARY_HOVER = "#1D4ED8";
  static constexpr const char* PRIMARY_LIGHT = "#DBEAFE";
  static constexpr const char* SUCCESS = "#10B981";
  static constexpr const char* SUCCESS_HOVER = "#059669";
  static constexpr const char* DANGER = "#EF4444";
  static constexpr const char* DANGER_HOVER = "#DC2626";
  static constexpr const char* BG_LIGHT = "#F9FAFB";
  static constexpr const char* BG_DARK = "#111827";
  static constexpr const char* SURFACE_LIGHT = "#FFFFFF";
  static constexpr const char* SURFACE_DARK = "#1F2937";
  static constexpr const char* TEXT_PRIMARY_LIGHT = "#111827";
  static constexpr const char* TEXT_PRIMARY_DARK = "#F9FAFB";
  static constexpr const char* TEXT_SECONDARY_LIGHT = "#6B7280";
  static constexpr const char* TEXT_SECONDARY_DARK = "#9CA3AF";
  static constexpr const char* BORDER_LIGHT = "#E5E7EB";
  static constexpr const char* BORDER_DARK = "#374151";
  static constexpr int RADIUS_LG = 12;
  static constexpr int RADIUS_MD = 8;
  static constexpr int RADIUS_SM = 6;
  static constexpr const char* FONT_FAMILY =
      "-apple-system, BlinkMacSystemFont, 'Helvetica Neue', Arial, sans-serif";

  static QMap<QString, QString> get_colors(bool is_dark);
};

// True when the widget (or the nearest ancestor that has the flag) is a dark dialog.
bool parent_is_dark(const QWidget* parent);

class ModernButton : public QPushButton {
  Q_OBJECT
 public:
  ModernButton(const QString& text, QWidget* parent = nullptr, const QString& style_type = "primary");
};

class ModernComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit ModernComboBox(QWidget* parent = nullptr);
};

class ModernSpinBox : public QSpinBox {
  Q_OBJECT
 public:
  explicit ModernSpinBox(QWidget* parent = nullptr);
};

}  // namespace page_number_dialog

struct PageNumberResults {
  QString vertical;    // "top" or "bottom"
  QString horizontal;  // "left", "center" or "right"
  int format_index = 0;
  int start_number = 1;
  int font_size = 12;
};

class PageNumberDialog : public QDialog {
  Q_OBJECT
 public:
  // Index of the position list -> vertical and horizontal word.
  static const QList<QPair<QString, QString>>& POSITION_MAP();

  using Translator = std::function<QString(const QString&)>;

  // translate gives the window's texts; without it the dialog asks the
  // annotation host among its parents, else shows the keys.
  explicit PageNumberDialog(QWidget* parent = nullptr, int default_font_size = 12, Translator translate = {});

  QString t(const QString& key) const;
  PageNumberResults get_results() const;

  bool is_dark_mode = false;
  QComboBox* position_combo = nullptr;
  QComboBox* format_combo = nullptr;
  QSpinBox* start_spin = nullptr;
  QSpinBox* font_size_spin = nullptr;
  QPushButton* apply_button = nullptr;
  QPushButton* cancel_button = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  Translator translate_;
};

std::optional<PageNumberResults> safe_get_page_number_results(const PageNumberDialog* dialog);
