#pragma once

#include <QWidget>

// Hosts the hidden data page for the whole run. It keeps the page-side state
// (download bookkeeping, volume, user information) and runs the downloads
// through its own network manager. Never shown.
class DataDialog : public QWidget
{
    Q_OBJECT
public:
    explicit DataDialog(QWidget* parent = nullptr);
    ~DataDialog() override;
};
