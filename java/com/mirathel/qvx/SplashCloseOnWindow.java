package com.mirathel.qvx;

import java.awt.AWTEvent;
import java.awt.event.AWTEventListener;

/** Closes the splash when the application opens its first window. */
public class SplashCloseOnWindow implements AWTEventListener {
    public SplashCloseOnWindow() {
    }

    @Override
    public void eventDispatched(AWTEvent event) {
        if (event.getID() == 200) { // WindowEvent.WINDOW_OPENED
            SplashScreen splash = SplashScreen.getSplashScreen();
            if (splash != null) {
                splash.close();
            }
        }
    }
}
