// CMFCLinkCtrl: a push button drawn as a hyperlink that opens its address with the desktop's
// default handler. Its properties come from the dialog's initialisation data.
#pragma once

#include "platform/core/cstring.h"

#include <QPushButton>

#include <functional>
#include <string_view>

namespace corvid {

// Opens an address; returns whether a handler took it. Tests replace it to see the address.
using LinkOpener = std::function<bool(const QString& address)>;
// Installs the opener used by every link control; an empty one restores the desktop's default
// handler. Returns the previous opener (empty when it was the default).
LinkOpener SetLinkOpener(LinkOpener opener);

// One property out of a control's properties text, e.g. "<MFCLink_Url>…</MFCLink_Url>" or
// "<MFCLink_UrlPrefix />"; empty when absent.
QString LinkProperty(std::string_view properties, std::string_view name);

} // namespace corvid

class CMFCLinkCtrl : public QPushButton {
    Q_OBJECT
public:
    explicit CMFCLinkCtrl(const QString& caption, QWidget* parent = nullptr);

    void SetURL(const QString& url)
    {
        m_url = url;
        UpdateTooltip();
    }
    void SetURLPrefix(const QString& prefix)
    {
        m_prefix = prefix;
        UpdateTooltip();
    }
    void SetTooltip(const QString& tooltip)
    {
        m_tooltip = tooltip;
        UpdateTooltip();
    }
    // The address a click opens: prefix + URL, or the caption when no URL is set.
    QString Address() const;

    // Reads MFCLink_Url, MFCLink_UrlPrefix, MFCLink_Tooltip and MFCLink_FullTextTooltip.
    void ApplyProperties(std::string_view properties);

private:
    void UpdateTooltip();
    void Open();

    QString m_url;
    QString m_prefix;
    QString m_tooltip;
    bool m_fullTextTooltip = false;
};
