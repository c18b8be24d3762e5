#include "FilterBar.h"

#include "filter/FilterParse.h"
#include "ui_FilterBar.h"

#include <QCheckBox>

FilterBar::FilterBar(QWidget *parent) : QWidget(parent), ui(new Ui::FilterBar)
{
    ui->setupUi(this);
    for (QLineEdit *edit : {ui->minSizeEdit, ui->maxSizeEdit, ui->afterEdit, ui->beforeEdit})
        connect(edit, &QLineEdit::returnPressed, this, &FilterBar::applyRequested);
}

FilterBar::~FilterBar() { delete ui; }

namespace {

// `edit`'s text parsed by `parse` into `into` when it holds one; the field's label in the error.
template <typename T, typename Parse>
bool takeField(const QLineEdit *edit, std::optional<T> &into, Parse parse, QString &error)
{
    const QString text = edit->text().trimmed();
    if (text.isEmpty())
        return true;
    T value{};
    if (!parse(text, value, error)) {
        error = QStringLiteral("%1：%2").arg(edit->placeholderText(), error);
        return false;
    }
    into = value;
    return true;
}

} // namespace

bool FilterBar::filter(FileFilter &out, QString &error) const
{
    out = FileFilter();
    const std::pair<QCheckBox *, TypeGroup> groups[] = {
        {ui->typeImage, TypeGroup::Image}, {ui->typeDocument, TypeGroup::Document}, {ui->typeVideo, TypeGroup::Video},
        {ui->typeAudio, TypeGroup::Audio}, {ui->typeArchive, TypeGroup::Archive},   {ui->typeOther, TypeGroup::Other}};
    for (const auto &[box, group] : groups)
        if (box->isChecked())
            out.addGroup(group);
    out.state = ui->stateCombo->currentIndex() == 1   ? FileState::Deleted
                : ui->stateCombo->currentIndex() == 2 ? FileState::Live
                                                      : FileState::Any;
    const VerdictKind verdicts[] = {VerdictKind::None, VerdictKind::Ok, VerdictKind::Damaged, VerdictKind::Partial};
    if (ui->verdictCombo->currentIndex() > 0)
        out.addVerdict(verdicts[ui->verdictCombo->currentIndex()]);
    return takeField(ui->minSizeEdit, out.minSize, parseSizeText, error) &&
           takeField(ui->maxSizeEdit, out.maxSize, parseSizeText, error) &&
           takeField(ui->afterEdit, out.firstDay, parseDayText, error) &&
           takeField(ui->beforeEdit, out.beforeDay, parseDayText, error) && checkFilterRanges(out, error);
}

void FilterBar::reset()
{
    for (QCheckBox *box : findChildren<QCheckBox *>())
        box->setChecked(false);
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        edit->clear();
    ui->stateCombo->setCurrentIndex(0);
    ui->verdictCombo->setCurrentIndex(0);
}

void FilterBar::on_applyButton_clicked() { emit applyRequested(); }

void FilterBar::on_clearButton_clicked()
{
    reset();
    emit clearRequested();
}
