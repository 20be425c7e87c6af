#include "ui/Accessible.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

// A list named by its label: role, name, its current item as the value, and the action that opens it.
class TNamedListAccessible : public QAccessibleWidget {
public:
    explicit TNamedListAccessible(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return List()->accessibleName();
        if (t == QAccessible::Value)
            return List()->currentText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = List()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }
    // The open list is a window of its own, not a part of the closed box.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QStringList actionNames() const override {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction())
            List()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QComboBox* List() const { return static_cast<QComboBox*>(object()); }
};

// Asked before Qt's own factory; answers only for lists that have been given a name.
QAccessibleInterface* NamedListFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QComboBox") || !object || !object->isWidgetType())
        return nullptr;
    auto* list = static_cast<QComboBox*>(object);
    if (list->isEditable() || list->accessibleName().isEmpty())
        return nullptr;
    return new TNamedListAccessible(list);
}

// Keeps the tool tip of one edit box in step with its text.
class TWholeTextToolTip : public QObject {
public:
    explicit TWholeTextToolTip(QLineEdit* edit) : QObject(edit), FEdit(edit) {
        connect(edit, &QLineEdit::textChanged, this, &TWholeTextToolTip::Update);
        edit->installEventFilter(this);
        Update();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == FEdit && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange ||
                                 event->type() == QEvent::StyleChange))
            Update();
        return false;
    }

private:
    void Update() {
        QStyleOptionFrame option;
        option.initFrom(FEdit);
        option.rect = FEdit->rect();
        option.lineWidth =
            FEdit->hasFrame() ? FEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, FEdit) : 0;
        const QRect contents = FEdit->style()->subElementRect(QStyle::SE_LineEditContents, &option, FEdit);
        const QMargins margins = FEdit->textMargins();
        // QLineEdit keeps a further two pixels of its own on either side of the text.
        const int shown = contents.width() - margins.left() - margins.right() - 4;
        const QString text = FEdit->text();
        const bool cut =
            FEdit->echoMode() == QLineEdit::Normal && FEdit->fontMetrics().horizontalAdvance(text) > shown;
        FEdit->setToolTip(cut ? text : QString());
    }

    QLineEdit* FEdit;
};

} // namespace

QString AccessibleCaption(const QString& caption) {
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size())
            ++i; // "&&" stands for one '&'
        out += caption[i];
    }
    return out.trimmed();
}

void SetListAccessibleName(QComboBox* list, const QString& name) {
    QAccessible::installFactory(NamedListFactory); // once: a factory already there is not added again
    list->setAccessibleName(name);
    // Qt may have built the list's interface already, while the list was being built; the next
    // question about it then gets the named one.
    if (QAccessibleInterface* built = QAccessible::queryAccessibleInterface(list);
        built && !dynamic_cast<TNamedListAccessible*>(built))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(built));
}

void ShowWholeTextAsToolTip(QLineEdit* edit) {
    new TWholeTextToolTip(edit);
}
