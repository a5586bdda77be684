#pragma once
// The application object: start-up and shut-down, and the data several parts
// of the program share (the property-name dictionary, the file-type icons, the
// analysis report's captions and the saving wizard's choices).
#include "ui/SystemImageList.h"

#include "properties/PropNameCatalogue.h"

#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <memory>

class CInstanceLock;
class CMainFrame;
class CProfileSettings;

class CMarrowbyApp
{
public:
    // instanceLock tells whether another instance runs; it must outlive the object.
    explicit CMarrowbyApp(const CInstanceLock& instanceLock);
    ~CMarrowbyApp();
    CMarrowbyApp(const CMarrowbyApp&) = delete;
    CMarrowbyApp& operator=(const CMarrowbyApp&) = delete;

    // The one application object, or null.
    static CMarrowbyApp* Get();

    // False ends the process (second instance, or no frame).
    bool InitInstance();
    int ExitInstance();

    // The rest of the dictionary's names, registered by the frame as it is built.
    void RegisterFrameStage();
    QString GetPropertyName(uint32_t id) const;
    const PropNameCatalogue& GetPropNames() const { return m_propNames; }

    CMainFrame* GetMainFrame() const { return m_pMainWnd; }
    CProfileSettings* GetProfile() const { return m_profile.get(); }
    QStringList GetRecentFiles() const { return m_recentFiles; }

    QString m_strReportTitle;
    QString m_strReportColumn1;
    QString m_strReportColumn2;
    uint8_t m_bSaveToPst = 0;
    uint8_t m_bSaveToStoreFile = 0;
    QString m_strSaveFolder;
    int m_nOeFolder = 0;
    int m_nSaveType = 0;
    QString m_strImapService;
    QString m_strImapServer;
    int m_nImapPort = 0;
    CSystemImageList m_systemSmallIcons;
    bool m_bIs64BitWindows = false;

private:
    void LoadStdProfileSettings(int maxRecentFiles);

    PropNameCatalogue m_propNames;
    const CInstanceLock& m_instanceLock;
    std::unique_ptr<CProfileSettings> m_profile;
    QStringList m_recentFiles;
    QPointer<CMainFrame> m_pMainWnd;
};
