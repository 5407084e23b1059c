#include "SetDialog.h"
#include "ui_SetDialog.h"

#include "bridge/WebApi.h"
#include "resources/Resources.h"

namespace {

// Stores the word of a valid index; -1 (a cleared combo) or any other index
// outside the table keeps the word it had.
void takeWord(QString& target, const QStringList& words, int index)
{
    if (index >= 0 && index < words.size())
        target = words.at(index);
}

} // namespace

SetDialog::SetDialog(QWidget* parent) : QDialog(parent), ui(new Ui::SetDialog)
{
    hark::initResources();
    // The form's own selections happen before the slots are bound, so the
    // words start as stored rather than as the form's first items.
    ui->setupUi(this);
    m_values = hark::PreferenceValues::loadStored();
}

SetDialog::~SetDialog()
{
    delete ui;
}

void SetDialog::setBridge(WebApi* bridge)
{
    m_bridge = bridge;
}

const QStringList& SetDialog::fontLevelWords()
{
    static const QStringList words{QStringLiteral("Smaller"), QStringLiteral("Medium"),
                                   QStringLiteral("Large"), QStringLiteral("Larger"),
                                   QStringLiteral("Largest")};
    return words;
}

const QStringList& SetDialog::themeWords()
{
    static const QStringList words{QStringLiteral("Normal"), QStringLiteral("Night"),
                                   QStringLiteral("Sepia"),  QStringLiteral("Gentle"),
                                   QStringLiteral("Fresh"),  QStringLiteral("Green"),
                                   QStringLiteral("Pink"),   QStringLiteral("Parchment")};
    return words;
}

const QStringList& SetDialog::textAlignWords()
{
    static const QStringList words{QStringLiteral("justify"), QStringLiteral("left")};
    return words;
}

const QStringList& SetDialog::explainStateWords()
{
    static const QStringList words{QStringLiteral("close"), QStringLiteral("primary"),
                                   QStringLiteral("middle"), QStringLiteral("senior")};
    return words;
}

const QStringList& SetDialog::explainTipWords()
{
    static const QStringList words{QStringLiteral("highlight"), QStringLiteral("explain")};
    return words;
}

const QStringList& SetDialog::translationWords()
{
    static const QStringList words{QStringLiteral("on"), QStringLiteral("tap"),
                                   QStringLiteral("off")};
    return words;
}

void SetDialog::on_fontsize_currentIndexChanged(int index)
{
    takeWord(m_values.fontLevel, fontLevelWords(), index);
}

void SetDialog::on_theme_currentIndexChanged(int index)
{
    takeWord(m_values.theme, themeWords(), index);
}

void SetDialog::on_textAlign_currentIndexChanged(int index)
{
    takeWord(m_values.textAlign, textAlignWords(), index);
}

void SetDialog::on_fontFamily_currentTextChanged(const QString& arg1)
{
    m_values.fontFamily = arg1;
}

void SetDialog::on_explainState_currentIndexChanged(int index)
{
    if (index < 0 || index >= explainStateWords().size())
        return;
    m_values.explainState = explainStateWords().at(index);
    // How words are marked only matters while explanations are shown.
    ui->explainTipState->setEnabled(index != 0);
}

void SetDialog::on_explainTipState_currentIndexChanged(int index)
{
    takeWord(m_values.explainTipState, explainTipWords(), index);
}

void SetDialog::on_translationState_currentIndexChanged(int index)
{
    takeWord(m_values.translationState, translationWords(), index);
}

void SetDialog::on_playRepeatTimes_currentIndexChanged(int index)
{
    if (index >= 0 && index < ui->playRepeatTimes->count())
        m_values.playRepeatTimes = QString::number(index + kFirstRepeatCount);
}

void SetDialog::on_okBtn_clicked()
{
    m_values.save();
    if (m_bridge)
        m_bridge->setPreferenceValues(m_values);
    WebApi::pushSettings(m_values);
    accept();
}

void SetDialog::on_cancelBtn_clicked()
{
    // The words chosen so far stay as they are: the controls still show them.
    reject();
}
