#pragma once

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

namespace pf {

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellSelectionStyle { None, Blue, Gray };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };

// Where a cell of a grouped table lies in its section's rounded panel.
enum class TableViewCellGroupPosition { None, Single, Top, Middle, Bottom };

// One row of a table: a content view (where subviews go), a text label (and a detail label in the
// styles that have one), an accessory mark at the right, and the look of being selected. Cells are
// reused: a cell that scrolls away goes to its table's pool under its reuse identifier, and
// prepareForReuse runs when the data source takes it again.
class TableViewCell : public View {
public:
    static constexpr double kAccessoryWidth = 20;

    TableViewCell(TableViewCellStyle style, std::string reuseIdentifier);

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    TableViewCellStyle style() const { return style_; }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::shared_ptr<Label>& textLabel() const { return textLabel_; }
    // Null in the default style.
    const std::shared_ptr<Label>& detailTextLabel() const { return detailTextLabel_; }

    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { selectionStyle_ = style; }
    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    bool isSelected() const { return selected_; }
    void setSelected_animated(bool selected, bool animated);

    // Set by the table.
    TableViewCellGroupPosition groupPosition() const { return groupPosition_; }
    void setGroupPosition(TableViewCellGroupPosition position);

    virtual void prepareForReuse();
    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    std::string reuseIdentifier_;
    TableViewCellStyle style_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_, detailTextLabel_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    TableViewCellGroupPosition groupPosition_ = TableViewCellGroupPosition::None;
    bool selected_ = false;
};

} // namespace pf
