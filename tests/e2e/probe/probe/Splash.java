package probe;

import com.mirathel.qvx.SplashScreen;
import java.awt.Frame;
import java.io.File;
import java.lang.reflect.Method;

/**
 * Works the splash from the application's side, one argument a step, printing what it
 * sees: "get" (SplashScreen.getSplashScreen), "awt" (the runtime's own splash),
 * "window" (whether the built-in window is up), "closed" (waits until the built-in window
 * has gone, then says so), "close", "autoclose:MS", "sleep:MS", "frame" (opens a window),
 * "signal:FILE" (creates it), "wait:FILE" (until it exists), "exit". The files let a test
 * act at the right moments.
 */
public class Splash {
    public static void main(String[] args) throws Exception {
        for (String step : args) {
            String value = step.indexOf(':') < 0 ? "" : step.substring(step.indexOf(':') + 1);
            if (step.equals("get")) {
                say("get=" + (SplashScreen.getSplashScreen() == null ? "null" : "splash"));
            } else if (step.equals("awt")) {
                say("awt=" + awtState());
            } else if (step.equals("window")) {
                say("window=" + (builtInWindowUp() ? "yes" : "no"));
            } else if (step.equals("closed")) {
                for (int i = 0; i < 300 && builtInWindowUp(); i++) {
                    Thread.sleep(100);
                }
                say("window=" + (builtInWindowUp() ? "yes" : "no"));
            } else if (step.equals("close") || step.startsWith("autoclose:")) {
                SplashScreen splash = SplashScreen.getSplashScreen();
                if (splash == null) {
                    say(step + ": no splash");
                } else if (step.equals("close")) {
                    splash.close();
                } else {
                    splash.autoClose(Integer.parseInt(value));
                }
            } else if (step.startsWith("sleep:")) {
                Thread.sleep(Long.parseLong(value));
            } else if (step.equals("frame")) {
                Frame frame = new Frame("probe");
                frame.setBounds(0, 0, 160, 90);
                frame.setVisible(true);
                say("frame");
            } else if (step.startsWith("signal:")) {
                new File(value).createNewFile();
            } else if (step.startsWith("wait:")) {
                for (int i = 0; i < 600 && !new File(value).exists(); i++) {
                    Thread.sleep(100);
                }
            } else if (step.equals("exit")) {
                System.exit(0);
            }
        }
    }

    /** The native answers from the built-in window alone, every time. */
    static boolean builtInWindowUp() throws Exception {
        Method get = SplashScreen.class.getDeclaredMethod("nativeGetSplashScreen");
        get.setAccessible(true);
        return get.invoke(null) != null;
    }

    static void say(String line) {
        System.out.println(line);
        System.out.flush();
    }

    /** The runtime's java.awt.SplashScreen: "visible", "none", or why it cannot be asked. */
    static String awtState() {
        try {
            java.awt.SplashScreen splash = java.awt.SplashScreen.getSplashScreen();
            return splash == null ? "none" : splash.isVisible() ? "visible" : "hidden";
        } catch (java.awt.HeadlessException e) {
            return "headless";
        } catch (UnsatisfiedLinkError e) {
            return "no-library";
        }
    }
}
