#pragma once

#include <QString>
#include <QUrl>

// Addresses and keys of the outside services: "quorvel.conf" (INI) in the configuration
// folder, each value overridable by its environment variable. Nothing here is ever logged.
struct ServiceSettings {
    QString account_url;
    QString sync_url;
    QString web_url;
    QString support_mail;
    QString client_key;
    QString team_key;
    QString ai_url;
    QString ai_key;
    QString translate_url;
    QString translate_email;
    QString speech_url;
    QString speech_key;

    static ServiceSettings load();
    static QString config_file_path();
};

// Plain http only for loopback hosts; everything else must be https.
bool is_allowed_service_url(const QUrl& url);
