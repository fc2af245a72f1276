#pragma once
// The ST-LINK probe driver bound as the driver core's current driver, reached the way the entries
// reach it: through the probe-driver facade.
#include "STLinkDriverFixture.h"

#include "driver/TdEmulDriver.h"
#include "driver/TdJtagFacade.h"

#include <memory>
#include <vector>

class STLinkThroughFacade : public STLinkDriverFixture
{
protected:
    void TearDown() override
    {
        if (m_registration)
        {
            try
            {
                JtagEndSession();
            }
            catch (const DbuErrorException&)
            {
            }
        }
        m_registration.reset();
        int type = 0;
        JtagBindDriver(type);
        STLinkDriverFixture::TearDown();
    }

    // A board behind one probe, the driver registered and bound as the core binds it, and the
    // options entry through the facade.
    void Bound(std::vector<const char*> words, const SimBoardConfig& config = {})
    {
        Attach({StlinkSimProbe{}}, config);
        m_registration = std::make_unique<TdProbeDriverRegistration>(*m_driver, TdDriverType::StLink);
        int type = 0;
        JtagBindDriver(type);
        ASSERT_EQ(type, TdDriverType::StLink);
        ASSERT_EQ(CurrentDriver(), m_driver.get());
        SetTargetInfo(nullptr);
        m_info = std::make_unique<TdEmuTargetInfo>();
        m_info->SetDriverType(TdDriverType::StLink);
        SetTargetInfo(m_info.get());
        m_info->ParseOptions(static_cast<int>(words.size()), words.data());
        JtagParseOptions(static_cast<int>(words.size()), words.data());
    }

    std::unique_ptr<TdProbeDriverRegistration> m_registration;
};
