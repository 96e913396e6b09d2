#pragma once

#include <QObject>

// A class whose signal is defined in the moc's object and whose slot the
// moc's object calls: one file with its moc, tied to neither way.
class Ticker : public QObject
{
    Q_OBJECT
public:
    void tick();
    int counted() const { return counted_; }

signals:
    void ticked();

public slots:
    void count();

private:
    int counted_ = 0;
};
