#pragma once

#include "core/models/ConnectionConfig.h"
#include "core/models/ConnectionDraft.h"
#include "core/persistence/SecretKind.h"
#include "core/util/KeptTask.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace pelidor {

class ConnectionsManager;

// What the connection sheet shows and decides, without widgets: the form being edited, the
// "From URL" text kept in step with it in both directions, the stored secrets of an edited
// connection, the footer's message and the save.
//
// The URL text and the form each follow the other, and `lastRenderedURL` tells the two
// directions apart: it is the URL form of the draft as last computed, so a URL text equal to it
// is one the model wrote itself and is never parsed back, and a draft whose URL form equals it
// leaves a text the user typed alone. While the user types in the URL field its text is never
// rewritten, not even to take out a password: that waits until the user leaves the field or
// presses Return (`finishURLEditing`).
//
// An edit of the URL field runs from its first change until the user leaves the field, presses
// Return or changes the form in another control. Every text of it is read against the form as it
// stood when it began: a part the text carries sets its field, and a part it does not carry (any
// more) gives its field back the value it had then, so a value caught while the URL was half
// typed never stays in the form.
class ConnectionSheetModel : public QObject
{
    Q_OBJECT
public:
    struct FooterMessage {
        QString text;
        bool isError = false; // a failed save (red), else a validation problem (secondary)
        friend bool operator==(const FooterMessage &, const FooterMessage &) = default;
    };

    // `existing` absent: a new connection. The manager must outlive the model's use of it; the
    // model holds it weakly.
    ConnectionSheetModel(ConnectionsManager *manager, std::optional<ConnectionConfig> existing,
                         QObject *parent = nullptr);
    ~ConnectionSheetModel() override;

    bool isEditing() const { return m_existing.has_value(); }
    // "Add" for a new connection, "Save" for an existing one.
    QString confirmTitle() const;

    const ConnectionDraft &draft() const { return m_draft; }
    // Changes the form as a control does: the URL text follows when the URL form changed.
    void editDraft(const std::function<void(ConnectionDraft &)> &change);

    const QString &urlText() const { return m_urlText; }
    // The user's text in the URL field: applied to the form whenever it parses, and kept as it
    // is.
    void setURLText(const QString &text);
    // The user left the URL field: a URL that carries a password shows without it (the password
    // is in the form's masked field).
    void finishURLEditing();
    // Return in the URL field: shows the rejection when the text is not a connection URL, and
    // finishes the editing as leaving the field does.
    void submitURL();
    bool urlRejected() const { return m_urlRejected; }

    // The validation problem, else a failed save's text, else why stored secrets are not shown
    // and what saving does with them, else nothing.
    std::optional<FooterMessage> footerMessage() const;
    const std::optional<QString> &saveError() const { return m_saveError; }
    // Until the stored secrets of an edited connection have arrived, saving would delete them.
    bool secretsLoaded() const { return m_secretsLoaded; }
    bool isSaving() const { return m_saving; }
    bool canTest() const { return m_draft.makeConfig().has_value(); }
    bool canSave() const { return !m_draft.validationError() && m_secretsLoaded; }

    // Reads the edited connection's stored secrets into the form, keeping every secret field
    // the user has typed in meanwhile. Does nothing for a new connection.
    void loadStoredSecrets();
    // A stored secret the keyring did not give (locked and its prompt dismissed, or not
    // there): its field is empty, and saving leaves the secret as stored unless the field has
    // a text then.
    bool isUnread(SecretKind kind) const { return m_unreadSecrets.contains(kind); }
    // Saves the form's record and its three secrets through the manager; `saved` on success,
    // the failure in the footer otherwise. Ignored while a save runs or while saving is not
    // allowed. The save completes even when the model is gone.
    void save();

Q_SIGNALS:
    void changed();
    void saved();

private:
    void setDraft(ConnectionDraft draft);
    void syncURLFromDraft();
    void applyURLIfParseable();
    void applyStoredSecrets(const KeptTask::Ticket &ticket, const SecretValues &stored);
    void setUnread(QList<SecretKind> kinds, QString reason, bool known);
    void finishSave(std::optional<QString> error);

    QPointer<ConnectionsManager> m_manager;
    std::optional<ConnectionConfig> m_existing;
    ConnectionDraft m_draft;
    QString m_urlText;
    QString m_lastRenderedURL;
    // The form as it stood when the current edit of the URL field began; none between edits.
    std::optional<ConnectionDraft> m_urlEditBase;
    bool m_urlRejected = false;
    std::optional<QString> m_saveError;
    bool m_secretsLoaded = true;
    QList<SecretKind> m_unreadSecrets;
    QString m_unreadReason;
    bool m_unreadKnown = true;
    // Saved ones the keyring no longer holds: shown empty, and told.
    QList<SecretKind> m_missingSecrets;
    bool m_saving = false;
    // Secret fields changed before the stored secrets arrived: those keep the user's text.
    struct TouchedSecrets {
        bool dbPassword = false;
        bool sshPassword = false;
        bool sshKeyPassphrase = false;
    } m_touchedSecrets;
    KeptTask m_loadTask;
};

} // namespace pelidor
