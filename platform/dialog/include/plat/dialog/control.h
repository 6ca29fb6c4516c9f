#pragma once
// Controls: child windows with a control id whose face is a Qt widget. A control tells its
// parent what happened with WM_COMMAND (wParam: id and code, lParam: the control's handle),
// WM_NOTIFY (wParam: id, lParam: a record starting with NMHDR) or WM_HSCROLL/WM_VSCROLL.
// Changes made through these calls send no notification, as the system's controls do for
// their own set-calls (edits excepted: setting an edit's text sends EN_CHANGE).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/base/time.h"
#include "plat/dialog/consts.h"
#include "plat/gfx/font.h"
#include "plat/gfx/image.h"
#include "plat/ui/window.h"

class QWidget;

namespace plat {

enum class ControlKind {
    Static, Picture, GroupBox, Button, Edit, ComboBox, ListBox, ListView, TreeView,
    Slider, Spin, Progress, DateTime, Tab
};

// Class names as dialog templates name them.
ControlKind controlKindFromClass(std::string_view className, uint32_t style, bool* known = nullptr);

class Control : public Window {
public:
    ~Control() override;
    // Creates the control as a child of parent at r (parent client pixels).
    bool create(Window& parent, int id, std::string_view text, const Rect& r, uint32_t style, uint32_t exStyle = 0);
    virtual ControlKind kind() const = 0;

    // The control's text (edits: the contents, buttons and statics: the label), whole.
    virtual std::string text() const;
    virtual void setText(std::string_view text);
    void setToolTip(std::string_view tip);
    void setControlFont(const std::string& face, int pointSize);
    // The control's text in that font (face, height, weight, italic).
    void setControlFont(const Font& font);

    QWidget* face() const { return face_; }
    // The control as it is drawn (its face, in the colours its parent gives); null while the
    // control has no face.
    Image snapshot() const;
    LResult windowProc(MessageId msg, WParam wParam, LParam lParam) override;
    void widgetChanged(QWidget* widget) override;

    // Notifications to the parent (the owner's window procedure runs at once).
    void notifyCommand(int code);
    LResult notify(NMHDR& hdr);
    // A control of the program's own class may take its notifications itself before they
    // go to the parent: true (with the answer) when it did, and the parent hears nothing.
    virtual bool OnChildNotify(NMHDR& hdr, LResult* result) {
        (void)hdr, (void)result;
        return false;
    }

protected:
    Control() = default;
    virtual QWidget* makeFace() = 0;
    // After the window and its face exist (siblings may be looked at).
    virtual void created() {}
    virtual MessageId colorMessage() const { return WM_CTLCOLORSTATIC; }
    // Answers of the parent to the colour question, applied to the face.
    void askColors();
    static int muldivRound(int a, int b, int c);
public:
    // True while the control changes its own face (notifications are held back).
    bool quiet_ = false;

private:
    QWidget* face_ = nullptr;
    bool asking_ = false;
    Color lastText_ = CLR_DEFAULT, lastBack_ = CLR_DEFAULT;
    friend class ControlFaceFilter;
};

class StaticText : public Control {
public:
    ControlKind kind() const override { return ControlKind::Static; }
    void setText(std::string_view text) override;
    std::string text() const override;
    void setImage(const Image& image);  // pictures (SS_BITMAP/SS_ICON)
protected:
    QWidget* makeFace() override;
};

class GroupBox : public Control {
public:
    ControlKind kind() const override { return ControlKind::GroupBox; }
    void setText(std::string_view text) override;
    std::string text() const override;
protected:
    QWidget* makeFace() override;
};

class Button : public Control {
public:
    ControlKind kind() const override { return ControlKind::Button; }
    void setText(std::string_view text) override;
    std::string text() const override;
    int getCheck() const;               // BST_*
    void setCheck(int state);
    // Presses the button as a click does (BN_CLICKED; auto check and radio buttons change).
    void click();
    // The dialog's default push button. A button that draws itself has no push-button style
    // left, so it keeps these answers on its own.
    virtual bool isDefault() const { return (style() & BS_TYPEMASK) == BS_DEFPUSHBUTTON; }
    virtual void setDefault(bool on);
    // Whether the button acts as a push button in its dialog: Enter presses it while it has
    // the focus.
    virtual bool isPushButton() const { return buttonType() == BS_PUSHBUTTON || buttonType() == BS_DEFPUSHBUTTON; }
    uint32_t buttonType() const { return style() & BS_TYPEMASK; }
    // Owner-drawn buttons paint through this function instead of the usual face.
    void setOwnerDraw(std::function<void(class Canvas&, const Rect&, bool pressed)> paint);
protected:
    QWidget* makeFace() override;
    MessageId colorMessage() const override { return WM_CTLCOLORBTN; }
private:
    void clicked();
    std::function<void(Canvas&, const Rect&, bool)> ownerDraw_;
    friend class OwnerDrawFace;
};

class Edit : public Control {
public:
    ControlKind kind() const override { return ControlKind::Edit; }
    std::string text() const override;
    void setText(std::string_view text) override;
    void setLimitText(int maxChars);    // 0: no limit
    void setSel(int start, int end);    // characters; end -1: to the end
    std::pair<int, int> getSel() const;
    void replaceSel(std::string_view text);
    void setReadOnly(bool on);
    bool isPassword() const { return (style() & ES_PASSWORD) != 0; }
protected:
    QWidget* makeFace() override;
    MessageId colorMessage() const override { return WM_CTLCOLOREDIT; }
};

class ComboBox : public Control {
public:
    ControlKind kind() const override { return ControlKind::ComboBox; }
    std::string text() const override;
    void setText(std::string_view text) override;
    int addString(std::string_view s);
    int insertString(int index, std::string_view s);
    int deleteString(int index);
    void resetContent();
    int getCount() const;
    int getCurSel() const;
    int setCurSel(int index);           // CB_ERR when out of range (selection cleared)
    std::string getLBText(int index) const;
    int findStringExact(int start, std::string_view s) const;
    int selectString(int start, std::string_view prefix);
    int64_t getItemData(int index) const;
    int setItemData(int index, int64_t data);
    void showDropDown(bool show);
    // The height in a template includes the dropped list; the window keeps the closed height.
    void fitHeight();
protected:
    QWidget* makeFace() override;
    void created() override { fitHeight(); }
    MessageId colorMessage() const override { return WM_CTLCOLOREDIT; }
    friend class ComboFace;
};

class ListBox : public Control {
public:
    ControlKind kind() const override { return ControlKind::ListBox; }
    int addString(std::string_view s);
    int insertString(int index, std::string_view s);
    int deleteString(int index);
    void resetContent();
    int getCount() const;
    int getCurSel() const;
    int setCurSel(int index);
    int getSel(int index) const;        // multiple selection: 1 when selected
    int setSel(int index, bool select); // index -1: all
    int getSelCount() const;
    std::vector<int> getSelItems() const;
    std::string getText(int index) const;
    int64_t getItemData(int index) const;
    int setItemData(int index, int64_t data);
    int findStringExact(int start, std::string_view s) const;
protected:
    QWidget* makeFace() override;
    MessageId colorMessage() const override { return WM_CTLCOLORLISTBOX; }
};

// An image list: equal-sized images cut from a strip.
class ImageList {
public:
    ImageList() = default;
    ImageList(int cx, int cy) : cx_(cx), cy_(cy) {}
    // Cuts a PNG strip into images cx wide (its full height); false when it cannot be read.
    bool loadStrip(const std::string& path, int cx);
    int add(const Image& image);         // index of the image
    int count() const { return static_cast<int>(images_.size()); }
    const Image* image(int i) const;
    Size imageSize() const { return {cx_, cy_}; }
private:
    int cx_ = 0, cy_ = 0;
    std::vector<Image> images_;
};

class ListView : public Control {
public:
    ControlKind kind() const override { return ControlKind::ListView; }
    uint32_t getExtendedStyle() const { return extended_; }
    void setExtendedStyle(uint32_t exStyle);
    int insertColumn(int index, std::string_view heading, uint32_t format = LVCFMT_LEFT, int width = 80);
    bool deleteColumn(int index);
    int columnCount() const;
    int getColumnWidth(int index) const;
    bool setColumnWidth(int index, int width);
    int insertItem(int index, std::string_view text, int image = -1);
    // A row for insertItems: its cells' texts from column 0 on (cells past the last column
    // are dropped, missing ones stay empty), its image and its data.
    struct Row {
        std::vector<std::string> texts;
        int image = -1;
        int64_t data = 0;
    };
    // Inserts many rows before index (-1 or past the end: after the last) as one change of
    // the list, painted once. Returns the index of the first row, -1 when rows is empty.
    int insertItems(int index, const std::vector<Row>& rows);
    bool setItemText(int item, int subItem, std::string_view text);
    std::string getItemText(int item, int subItem) const;
    bool deleteItem(int item);
    bool deleteAllItems();
    int getItemCount() const;
    bool setItemData(int item, int64_t data);
    int64_t getItemData(int item) const;
    bool setImage(int item, int image);
    void setImageList(const ImageList* images);
    // State bits LVIS_SELECTED, LVIS_FOCUSED and the check box's state image (1 unchecked,
    // 2 checked).
    uint32_t getItemState(int item, uint32_t mask) const;
    bool setItemState(int item, uint32_t state, uint32_t mask);
    bool getCheck(int item) const;
    bool setCheck(int item, bool checked);
    int getNextItem(int start, uint32_t flags) const;  // LVNI_SELECTED
    int getSelectedCount() const;
    bool ensureVisible(int item);
    // Item at a client point; flags get LVHT_*.
    int hitTest(Point p, uint32_t* flags = nullptr, int* subItem = nullptr) const;
    Rect getItemRect(int item) const;
    Rect getSubItemRect(int item, int subItem) const;
    Point headerCenter(int column) const;   // for driving header clicks
    // Reorders the rows by compare(data1, data2, sortData) < 0, as the system's sort does.
    using CompareFn = std::function<int(int64_t, int64_t, int64_t)>;
    bool sortItems(const CompareFn& compare, int64_t sortData);
    // Per-item colours (CLR_DEFAULT: the usual colour); NM_CUSTOMDRAW answers override them.
    void setItemColors(int item, Color text, Color back);
    // The colours a row paints with now (after custom draw).
    std::pair<Color, Color> paintedColors(int item);
protected:
    QWidget* makeFace() override;
    MessageId colorMessage() const override { return WM_CTLCOLORLISTBOX; }
private:
    friend class ListFace;
    friend class ListDelegate;
    uint32_t extended_ = 0;
    const ImageList* images_ = nullptr;
    void itemCheckChanged(int row, bool checked, bool wasChecked);
};

class TreeView : public Control {
public:
    ControlKind kind() const override { return ControlKind::TreeView; }
    // parent TVI_ROOT (or 0), after TVI_LAST/TVI_FIRST or a sibling. children: 1 shows an
    // expand button before any child exists (children filled on TVN_ITEMEXPANDING).
    TreeItem insertItem(std::string_view text, TreeItem parent = TVI_ROOT, TreeItem after = TVI_LAST,
                        int image = -1, int selectedImage = -1, int64_t data = 0, int children = -1);
    // An item for insertItems: its text, data and children flag (as insertItem's).
    struct Row {
        std::string text;
        int64_t data = 0;
        int children = -1;
    };
    // Appends many items under parent (TVI_ROOT or 0: the root) as one change of the tree,
    // painted once. Returns their handles (empty when parent is no item).
    std::vector<TreeItem> insertItems(TreeItem parent, const std::vector<Row>& rows);
    bool deleteItem(TreeItem item);
    bool deleteAllItems();
    std::string getItemText(TreeItem item) const;
    bool setItemText(TreeItem item, std::string_view text);
    int64_t getItemData(TreeItem item) const;
    bool setItemData(TreeItem item, int64_t data);
    TreeItem getRootItem() const;
    TreeItem getChildItem(TreeItem item) const;
    TreeItem getNextSiblingItem(TreeItem item) const;
    TreeItem getParentItem(TreeItem item) const;
    TreeItem getSelectedItem() const;
    bool selectItem(TreeItem item);     // sends TVN_SELCHANGED (TVC_UNKNOWN)
    bool expand(TreeItem item, int code);  // TVE_EXPAND/TVE_COLLAPSE; expanding asks first
    bool isExpanded(TreeItem item) const;
    bool getCheck(TreeItem item) const;
    bool setCheck(TreeItem item, bool checked);
    void setImageList(const ImageList* images);
    int getCount() const;
    Rect getItemRect(TreeItem item) const;
protected:
    QWidget* makeFace() override;
private:
    friend class TreeFace;
    const ImageList* images_ = nullptr;
    bool onExpanding(TreeItem item, int action);
};

class Slider : public Control {
public:
    ControlKind kind() const override { return ControlKind::Slider; }
    void setRange(int minimum, int maximum, bool redraw = true);
    int getRangeMin() const;
    int getRangeMax() const;
    int getPos() const;
    void setPos(int pos);
    void setPageSize(int size);
    void setLineSize(int size);
    void setTicFreq(int freq);
protected:
    QWidget* makeFace() override;
private:
    friend class SliderFace;
    void scrolled(int code, int pos);
};

class Spin : public Control {
public:
    ControlKind kind() const override { return ControlKind::Spin; }
    void setRange(int lower, int upper);
    std::pair<int, int> getRange() const { return {lower_, upper_}; }
    int getPos() const { return pos_; }
    int setPos(int pos);
    void setBuddy(WindowHandle buddy);
    WindowHandle getBuddy() const { return buddy_; }
    // Presses an arrow as a click does: UDN_DELTAPOS (the parent may refuse with a
    // non-zero answer), then the buddy and WM_VSCROLL/WM_HSCROLL with SB_THUMBPOSITION.
    void step(int delta);
protected:
    QWidget* makeFace() override;
    void created() override;
private:
    int lower_ = 100, upper_ = 0, pos_ = 0;  // the system's default range runs backwards
    WindowHandle buddy_ = kNoWindow;
    void updateBuddy();
};

class Progress : public Control {
public:
    ControlKind kind() const override { return ControlKind::Progress; }
    void setRange(int lower, int upper);
    int setPos(int pos);                // returns the previous position
    int getPos() const;
    int offsetPos(int delta);
    int setStep(int step);
    int stepIt();
private:
    int step_ = 10;
protected:
    QWidget* makeFace() override;
};

struct NMDATETIMECHANGE {
    NMHDR hdr;
    uint32_t dwFlags = 0;  // 0: valid, 1: none
    LocalTime st;
};

class DateTimePicker : public Control {
public:
    ControlKind kind() const override { return ControlKind::DateTime; }
    LocalTime getTime() const;
    bool setTime(const LocalTime& t);
    void setFormat(std::string_view qtFormat);
protected:
    QWidget* makeFace() override;
};

// Tabs above pages; the pages are the owner's business (TCN_SELCHANGING, TCN_SELCHANGE).
class TabControl : public Control {
public:
    ControlKind kind() const override { return ControlKind::Tab; }
    int insertItem(int index, std::string_view text);
    bool deleteItem(int index);
    int getItemCount() const;
    int getCurSel() const;
    int setCurSel(int index);           // no notification
    // The area below the tabs where pages go, in the tab control's client pixels.
    Rect displayRect() const;
    // Changes the tab as a click does (TCN_SELCHANGING may refuse with a non-zero answer).
    void clickTab(int index);
protected:
    QWidget* makeFace() override;
private:
    friend class TabFace;
};

// Creates the control of the given kind (not yet created as a window).
std::unique_ptr<Control> makeControl(ControlKind kind);

} // namespace plat
