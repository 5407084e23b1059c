#include "SetDialog.h"
#include "ui_SetDialog.h"

#include "resources/Resources.h"
#include "settings/DictationGap.h"

namespace {

// Gives the items, in display order, their value words.
void setWords(QComboBox* combo, const QStringList& words)
{
    for (int i = 0; i < words.size() && i < combo->count(); ++i)
        combo->setItemData(i, words.at(i));
}

// Stores the word of a valid index; -1 (a cleared combo) keeps the word.
void takeWord(QString& target, const QComboBox* combo, int index)
{
    const QVariant word = combo->itemData(index);
    if (word.isValid())
        target = word.toString();
}

} // namespace

SetDialog::SetDialog(QWidget* parent) : QDialog(parent), ui(new Ui::SetDialog)
{
    hark::initResources();
    // The form's own selections happen before the slots are bound, so the
    // words start as stored rather than as the form's first items.
    ui->setupUi(this);
    setWords(ui->fontsize,
             {QStringLiteral("Smaller"), QStringLiteral("Medium"), QStringLiteral("Large"),
              QStringLiteral("Larger"), QStringLiteral("Largest")});
    setWords(ui->theme, {QStringLiteral("Normal"), QStringLiteral("Night"), QStringLiteral("Sepia"),
                         QStringLiteral("Gentle"), QStringLiteral("Fresh"), QStringLiteral("Green"),
                         QStringLiteral("Pink"), QStringLiteral("Parchment")});
    setWords(ui->textAlign, {QStringLiteral("justify"), QStringLiteral("left")});
    for (int i = 0; i < ui->fontFamily->count(); ++i)
        ui->fontFamily->setItemData(i, ui->fontFamily->itemText(i));
    setWords(ui->translationState,
             {QStringLiteral("on"), QStringLiteral("tap"), QStringLiteral("off")});
    setWords(ui->explainState, {QStringLiteral("close"), QStringLiteral("primary"),
                                QStringLiteral("middle"), QStringLiteral("senior")});
    setWords(ui->explainTipState, {QStringLiteral("highlight"), QStringLiteral("explain")});
    // The dictation counts: the item "3次" stands for "3", and so on.
    for (int i = 0; i < ui->playRepeatTimes->count(); ++i)
        ui->playRepeatTimes->setItemData(i, QString::number(i + 3));
    m_values = hark::PreferenceValues::loadStored();
    // The dictation gap is kept in milliseconds and shown in seconds.
    ui->dictationGap->setValue(hark::dictationGapMs() / 1000.0);
}

SetDialog::~SetDialog()
{
    delete ui;
}

void SetDialog::setPreferences(hark::Preferences* preferences)
{
    if (m_preferences)
        disconnect(m_preferences, nullptr, this, nullptr);
    m_preferences = preferences;
    if (!preferences)
        return;
    ui->translationState->setEnabled(true);
    ui->explainState->setEnabled(true);
    ui->playRepeatTimes->setEnabled(true);
    const hark::PreferenceValues& values = preferences->values();
    ui->explainTipState->setEnabled(values.explainState != QLatin1String("close"));
    const QStringList keys = hark::PreferenceValues::keys();
    const QStringList words = values.toList();
    for (int i = 0; i < keys.size(); ++i)
        select(keys.at(i), words.at(i));
    connect(preferences, &hark::Preferences::changed, this, &SetDialog::select);
}

QComboBox* SetDialog::comboFor(const QString& key) const
{
    const QList<QComboBox*> combos{ui->fontsize,         ui->theme,          ui->textAlign,
                                   ui->fontFamily,       ui->explainState,   ui->explainTipState,
                                   ui->translationState, ui->playRepeatTimes};
    const int index = hark::PreferenceValues::keys().indexOf(key);
    return index < 0 ? nullptr : combos.at(index);
}

void SetDialog::select(const QString& key, const QString& value)
{
    QComboBox* combo = comboFor(key);
    const int index = combo ? combo->findData(value) : -1;
    if (index >= 0)
        combo->setCurrentIndex(index);
}

void SetDialog::setTranslationControlEnabled(bool enabled)
{
    ui->translationState->setEnabled(enabled);
}

void SetDialog::on_fontsize_currentIndexChanged(int index)
{
    takeWord(m_values.fontLevel, ui->fontsize, index);
}

void SetDialog::on_theme_currentIndexChanged(int index)
{
    takeWord(m_values.theme, ui->theme, index);
}

void SetDialog::on_textAlign_currentIndexChanged(int index)
{
    takeWord(m_values.textAlign, ui->textAlign, index);
}

void SetDialog::on_fontFamily_currentTextChanged(const QString& arg1)
{
    m_values.fontFamily = arg1;
}

void SetDialog::on_explainState_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    takeWord(m_values.explainState, ui->explainState, index);
    // How words are marked only matters while explanations are shown.
    ui->explainTipState->setEnabled(index != 0);
}

void SetDialog::on_explainTipState_currentIndexChanged(int index)
{
    takeWord(m_values.explainTipState, ui->explainTipState, index);
}

void SetDialog::on_translationState_currentIndexChanged(int index)
{
    takeWord(m_values.translationState, ui->translationState, index);
}

void SetDialog::on_playRepeatTimes_currentIndexChanged(int index)
{
    takeWord(m_values.playRepeatTimes, ui->playRepeatTimes, index);
}

void SetDialog::showEvent(QShowEvent* event)
{
    // A change left with Cancel is not kept: show what is stored.
    ui->dictationGap->setValue(hark::dictationGapMs() / 1000.0);
    QDialog::showEvent(event);
}

void SetDialog::on_okBtn_clicked()
{
    hark::setDictationGapMs(qRound(ui->dictationGap->value() * 1000));
    // The preferences store the words and have the main bridge push them.
    if (m_preferences)
        m_preferences->setValues(m_values);
    else
        m_values.save();
    accept();
}

void SetDialog::on_cancelBtn_clicked()
{
    // The words chosen so far stay as they are: the controls still show them.
    reject();
}
