// The hyperlink control and the seam through which it opens addresses.
#include "platform/qt/link_ctrl.h"

#include <QDesktopServices>
#include <QUrl>

#include <mutex>

namespace {

// Makes a push button act as a link whose click opens an address, through an opener shared by the
// whole process or, when none is installed, through the desktop. ApplyProperties fills the link's
// fields from tagged text by way of LinkProperty and then refreshes the tooltip. This mutex guards
// g_opener, which SetLinkOpener exchanges and Open reads.
std::mutex g_openerMutex;
corvid::LinkOpener g_opener;

bool OpenWithDesktop(const QString& address)
{
    const QUrl url = QUrl::fromUserInput(address);
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace

corvid::LinkOpener corvid::SetLinkOpener(LinkOpener opener)
{
    std::lock_guard lock(g_openerMutex);
    // After the swap the parameter holds the previous opener, which is what the caller gets back.
    std::swap(g_opener, opener);
    return opener;
}

QString corvid::LinkProperty(std::string_view properties, std::string_view name)
{
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    const std::size_t start = properties.find(open);
    if (start == std::string_view::npos) return {}; // absent, or empty as "<Name />"
    // In "<N>ab</N>" the opening tag is 3 long, so the value starts at 3, the closing tag is found
    // at 5, and "ab" is returned.
    const std::size_t valueStart = start + open.size();
    const std::size_t end = properties.find(close, valueStart);
    if (end == std::string_view::npos) return {};
    const std::string_view value = properties.substr(valueStart, end - valueStart);
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

CMFCLinkCtrl::CMFCLinkCtrl(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    setFlat(true);
    // Keeps Enter in a dialog from pressing the link merely because it has the focus.
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QPalette colours = palette();
    colours.setColor(QPalette::ButtonText, colours.color(QPalette::Link));
    setPalette(colours);
    connect(this, &QPushButton::clicked, this, &CMFCLinkCtrl::Open);
}

QString CMFCLinkCtrl::Address() const { return m_url.isEmpty() ? text() : m_prefix + m_url; }

void CMFCLinkCtrl::ApplyProperties(std::string_view properties)
{
    m_url = corvid::LinkProperty(properties, "MFCLink_Url");
    m_prefix = corvid::LinkProperty(properties, "MFCLink_UrlPrefix");
    m_tooltip = corvid::LinkProperty(properties, "MFCLink_Tooltip");
    // An absent property reads as empty and so gives false, as does any word but TRUE.
    m_fullTextTooltip = corvid::LinkProperty(properties, "MFCLink_FullTextTooltip")
                            .compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0;
    UpdateTooltip();
}

void CMFCLinkCtrl::UpdateTooltip()
{
    // Its own tooltip, or with the full-text one its text; otherwise none, the address included.
    setToolTip(!m_tooltip.isEmpty() ? m_tooltip : m_fullTextTooltip ? text() : QString());
}

void CMFCLinkCtrl::Open()
{
    corvid::LinkOpener opener;
    {
        // The opener is copied under the lock but called outside it, so it may itself call
        // SetLinkOpener without a deadlock.
        std::lock_guard lock(g_openerMutex);
        opener = g_opener;
    }
    const QString address = Address();
    if (opener) {
        opener(address);
    } else {
        OpenWithDesktop(address);
    }
}
